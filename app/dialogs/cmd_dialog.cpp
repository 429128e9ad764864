#include "cmd_dialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "control_message.h"
#include "dialog_font.h"
#include "dialog_units.h"
#include "settings_actions.h"
#include "zudared.h"

namespace {

constexpr DialogRect CMD_SIZE = {0, 0, 283, 159};

struct CmdControl {
  int id;
  bool edit;
  const char* text;
  DialogRect rect;
};

// In tab order: the height field comes before the width field.
constexpr CmdControl CMD_CONTROLS[] = {
    {CMD_ID_NAME, true, "", {27, 29, 48, 14}},
    {CMD_ID_SET_NAME, false, SETTINGS_BUTTON_SSID, {86, 29, 50, 14}},
    {CMD_ID_PASSWORD, true, "", {148, 29, 49, 14}},
    {CMD_ID_SET_PASSWORD, false, SETTINGS_BUTTON_PASSWORD, {205, 29, 50, 14}},
    {CMD_ID_HEIGHT, true, SETTINGS_DEFAULT_HEIGHT, {107, 74, 52, 14}},
    {CMD_ID_WIDTH, true, SETTINGS_DEFAULT_WIDTH, {33, 74, 55, 14}},
    {CMD_ID_SET_RESOLUTION, false, SETTINGS_BUTTON_RESOLUTION, {182, 74, 68, 14}},
    {CMD_ID_CLEAR, false, SETTINGS_BUTTON_CLEAR, {29, 114, 50, 14}},
    {CMD_ID_REBOOT, false, SETTINGS_BUTTON_REBOOT, {201, 114, 50, 14}},
    {CMD_ID_LIST, false, SETTINGS_BUTTON_LIST, {108, 114, 50, 14}},
};

QRect to_pixels(DialogRect units, DialogBaseUnits base) {
  DialogRect pixels = dialog_rect_to_pixels(units, base);
  return QRect(pixels.x, pixels.y, pixels.w, pixels.h);
}

void show_outcome(QWidget* owner, const SettingsOutcome& outcome) {
  control_message_box(owner, outcome.box, QString::fromStdString(outcome.text));
}

}  // namespace

cmd_Dialog::cmd_Dialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("cmd_Dialog"));
  setWindowTitle(QString::fromUtf8(SETTINGS_CAPTION));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  QFont font = dialog_font();
  setFont(font);
  DialogBaseUnits base = dialog_font_base_units(font);

  // Created in tab order, which is also the focus chain.
  QWidget* previous = nullptr;
  for (const CmdControl& c : CMD_CONTROLS) {
    QWidget* widget;
    if (c.edit) {
      auto* edit = new QLineEdit(QString::fromUtf8(c.text), this);
      widget = edit;
      if (c.id == CMD_ID_NAME) name_ = edit;
      if (c.id == CMD_ID_PASSWORD) password_ = edit;
      if (c.id == CMD_ID_HEIGHT) height_ = edit;
      if (c.id == CMD_ID_WIDTH) width_ = edit;
    } else {
      auto* button = new QPushButton(QString::fromUtf8(c.text), this);
      widget = button;
      void (cmd_Dialog::*handler)() = nullptr;
      switch (c.id) {
        case CMD_ID_SET_NAME: handler = &cmd_Dialog::on_set_name; break;
        case CMD_ID_SET_PASSWORD: handler = &cmd_Dialog::on_set_password; break;
        case CMD_ID_SET_RESOLUTION: handler = &cmd_Dialog::on_set_resolution; break;
        case CMD_ID_CLEAR: handler = &cmd_Dialog::on_clear; break;
        case CMD_ID_REBOOT: handler = &cmd_Dialog::on_reboot; break;
        default: handler = &cmd_Dialog::on_list; break;
      }
      connect(button, &QPushButton::clicked, this, handler);
    }
    widget->setObjectName(QString::number(c.id));
    widget->setGeometry(to_pixels(c.rect, base));
    widget->setFocusPolicy(Qt::StrongFocus);
    if (previous != nullptr) setTabOrder(previous, widget);
    previous = widget;
  }
  setFixedSize(to_pixels(CMD_SIZE, base).size());
}

cmd_Dialog::~cmd_Dialog() { release_channel(); }

void cmd_Dialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (channel_open_) return;
  // Each opening starts from the initial texts and opens the channel afresh;
  // a channel that fails to open is not shown: every command then fails.
  name_->clear();
  password_->clear();
  width_->setText(QString::fromUtf8(SETTINGS_DEFAULT_WIDTH));
  height_->setText(QString::fromUtf8(SETTINGS_DEFAULT_HEIGHT));
  RV_InitSocket();
  channel_open_ = true;
  name_->setFocus(Qt::OtherFocusReason);
}

void cmd_Dialog::keyPressEvent(QKeyEvent* event) {
  // Enter closes the dialog with the OK result unless a button has the focus,
  // which it then presses.
  bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier && qobject_cast<QPushButton*>(focusWidget()) == nullptr) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void cmd_Dialog::done(int result) {
  release_channel();
  QDialog::done(result);
}

void cmd_Dialog::release_channel() {
  if (!channel_open_) return;
  channel_open_ = false;
  RV_DeinitSocket();
}

void cmd_Dialog::on_set_name() { show_outcome(this, settings_set_name(name_->text().toUtf8().constData())); }

void cmd_Dialog::on_set_password() {
  show_outcome(this, settings_set_password(password_->text().toUtf8().constData()));
}

void cmd_Dialog::on_set_resolution() {
  QByteArray width = width_->text().toUtf8();
  QByteArray height = height_->text().toUtf8();
  show_outcome(this, settings_set_resolution(width.constData(), height.constData()));
}

void cmd_Dialog::on_clear() { show_outcome(this, settings_clear_password()); }

void cmd_Dialog::on_reboot() { show_outcome(this, settings_reboot()); }

void cmd_Dialog::on_list() { show_outcome(this, settings_list_resolutions()); }
