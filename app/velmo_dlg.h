// The main window: the video panel, the column of camera buttons, the red
// REC label and the About entry of its context menu. Built from the
// template in main_template.h; every child is scaled with the window from the
// geometry recorded at initialisation (layout.h).
//
// Commands arrive as ids, as the buttons, the keyboard and the close box send
// them: Start, Stop, Take Photo, Playback, Record and Close (1: Enter with no
// button focused, 2: Esc or the close box). Their handlers live in
// dlg_commands.cpp.
#pragma once

#include <QDialog>
#include <QMargins>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>

#include "layout.h"
#include "main_template.h"

class QLabel;
class QMenu;
class QPushButton;
class VideoPanel;

// The command id of the About entry; system commands 16 to 31 open it.
inline constexpr unsigned SYSCMD_ABOUT = 0x0010;

class CvelmoDlg : public QDialog {
 public:
  // `camera_address` goes into the (hidden) address field that Start reads.
  explicit CvelmoDlg(const QString& camera_address);
  ~CvelmoDlg() override;

  // A command: a button's id, IDOK or IDCANCEL. Ids without a handler are
  // ignored.
  void on_command(int id);
  // A system command: ids whose value AND 0xFFF0 is 0x0010 open the About
  // box modally; every other id is left to the window system.
  void on_sys_command(unsigned id);
  // A timer tick: timer 100 refreshes the REC label; other ids are ignored.
  void on_timer(int id);
  // Makes `address` the camera of the address field and the library; a
  // running preview is stopped first and started again on it, so that both
  // transports follow the one camera.
  void use_camera(const QString& address);

  // Child `id` (a control id of main_template.h), or null.
  QWidget* control(int id) const;
  // The children in creation order.
  const std::array<QWidget*, MAIN_CHILD_COUNT>& children_in_order() const { return children_; }
  VideoPanel* video_panel() const;
  // The context menu standing in for the system menu.
  QMenu* system_menu() const { return system_menu_; }
  const LayoutRects& layout_rects() const { return layout_rects_; }

  // The clock of the REC label (the tick count in milliseconds); tests put
  // a clock of their own here.
  void set_tick_source(uint32_t (*tick_ms)()) { tick_ms_ = tick_ms; }
  uint32_t rec_start_tick() const { return rec_start_tick_; }
  bool rec_timer_running() const { return rec_timer_.isActive(); }

  void accept() override;
  void reject() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void create_children();
  void init_dialog(const QString& camera_address);
  // The outer window's rectangle in screen coordinates.
  LayoutRect outer_rect() const;
  void layout_children();

  // dlg_commands.cpp
  void on_start();
  void on_stop();
  void on_take_photo();
  void on_playback();
  void on_record();
  void record_stop_path();
  void on_close(int id);
  // Ends a recording and the preview when they run (the window closes or
  // goes away).
  void end_everything();

  QPushButton* button(int id) const;
  QLabel* rec_label() const;

  std::array<QWidget*, MAIN_CHILD_COUNT> children_{};
  LayoutRects layout_rects_;
  // The frame around the client area as known at initialisation; the outer
  // rectangle is always the client area widened by it (see outer_rect).
  QMargins frame_margins_;
  QMenu* system_menu_ = nullptr;
  QTimer rec_timer_;
  uint32_t rec_start_tick_ = 0;
  uint32_t rec_seconds_ = 0;
  uint32_t (*tick_ms_)();
};
