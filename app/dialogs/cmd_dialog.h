// The settings dialog: the camera's network name and password, the video
// size, clearing the password, rebooting and the list of supported sizes.
// It holds its own command channel, open from the moment it is shown (to the
// camera the window gives it) until it closes,
// by whatever way (Enter, Escape, the close box); each button runs one
// command and shows its outcome in a message box. Each field has its label;
// the password is masked (a toggle shows it); the size fields take digits
// only and start from the live picture's size when there is one. Reboot and
// No password ask first; a refusal says the rule. Its texts are English,
// with the camera viewer's own Chinese texts as their translation.
#pragma once

#include <QDialog>

#include "command_channel.h"
#include <QString>

#include <string>

#include <QSize>

class QCheckBox;
class QLineEdit;
class QKeyEvent;
class QShowEvent;

// The ids of the dialog's controls, also their object names.
enum CmdDialogId : int {
  CMD_ID_NAME = 1004,
  CMD_ID_SET_NAME = 1005,
  CMD_ID_PASSWORD = 1007,
  CMD_ID_SET_PASSWORD = 1009,
  CMD_ID_HEIGHT = 1013,
  CMD_ID_WIDTH = 1014,
  CMD_ID_SET_RESOLUTION = 1015,
  CMD_ID_CLEAR = 1016,
  CMD_ID_REBOOT = 1017,
  CMD_ID_LIST = 1019,
};
// The object name of the toggle that shows the password.
inline constexpr const char* CMD_SHOW_PASSWORD = "show_password";

// The text of a settings command's outcome (settings_actions.h) in the
// user's language.
QString cmd_dialog_outcome_text(const std::string& text);

class cmd_Dialog : public QDialog {
  Q_OBJECT

 public:
  // `camera`: the address of the camera the commands go to (dotted IPv4
  // text). `picture`: the live picture's size, which the size fields start
  // from; empty: 640 x 480.
  cmd_Dialog(QWidget* parent, const QString& camera, QSize picture = QSize());
  ~cmd_Dialog() override;

  // Every way of closing ends here: releases the channel, then closes.
  void done(int result) override;

  // The dialog's channel, open while the dialog is shown.
  const CommandChannel& channel() const { return channel_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void on_set_name();
  void on_set_password();
  void on_set_resolution();
  void on_clear();
  void on_reboot();
  void on_list();
  void release_channel();

  QLineEdit* name_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* height_ = nullptr;
  QLineEdit* width_ = nullptr;
  QCheckBox* show_password_ = nullptr;
  QByteArray camera_;
  QSize picture_;
  CommandChannel channel_;
  bool channel_open_ = false;
};
