// The main window: the video panel, the column of camera buttons, the red
// REC label and the About entry of its context menu. Built from the
// template in main_template.h; every child is scaled with the window from the
// geometry recorded at initialisation (layout.h).
//
// Commands arrive as ids, as the buttons, the keyboard and the close box send
// them: Start, Stop, Take Photo, Playback, Record and Close (1: Enter with no
// button focused, 2: Esc or the close box). Their handlers live in
// dlg_commands.cpp.
//
// Keys, also while a button has the focus: Space Take Photo, R Record / Stop
// Record, Ctrl+O Playback, F11 (or a double click on the picture) the picture
// full screen, which Esc leaves before Esc closes anything, A keeps the
// picture's aspect or stretches it. The context menu lists them.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QMargins>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>

#include "layout.h"
#include "main_template.h"

class QAction;
class LiveStatus;
class QLabel;
class QStatusBar;
class QMenu;
class QPushButton;
class VideoPanel;

// The command id of the About entry; system commands 16 to 31 open it.
inline constexpr unsigned SYSCMD_ABOUT = 0x0010;
// How long Take Photo waits for a picture before it says none came.
inline constexpr int PHOTO_WAIT_MS = 3000;

class CvelmoDlg : public QDialog {
  Q_OBJECT

 public:
  // `camera_address` goes into the (hidden) address field that Start reads,
  // and from there into the library's video_ip and command_ip, so that the
  // settings dialog talks to that camera before any Start. The aspect and
  // link health choices come from the remembered settings (app_settings.h).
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

  // The address Start will use (the address field).
  QString camera_address() const;

  // Whether the picture keeps its aspect (letterboxed in black) instead of
  // being stretched over the panel; key A and the context menu toggle it.
  bool keep_aspect() const { return keep_aspect_; }
  void set_keep_aspect(bool keep);
  // Whether the link health is shown over the picture (context menu).
  bool link_health_shown() const { return link_health_shown_; }
  void set_link_health_shown(bool shown);
  // The picture alone, full screen (F11, a double click on the picture);
  // Esc, F11 or another double click go back to the window as it was.
  bool picture_fullscreen() const { return picture_fullscreen_; }
  void set_picture_fullscreen(bool on);

  // "Media folder…": makes `folder` the media folder from now on and
  // remembers it.
  void use_media_folder(const QString& folder);
  // Whether Start and Find cameras remember the camera address: the
  // program's window does (not for the demo's simulated camera); other
  // windows (tests) leave the settings file alone.
  void set_remember_camera(bool remember) { remember_camera_ = remember; }
  // The camera is the demo's simulated one: the status line says so while
  // idle.
  void set_simulated_camera(bool simulated);
  // The remembered size and place (app_settings.h), applied before the window
  // is shown; the layout follows from the geometry recorded at
  // initialisation. And saved when the window has closed.
  void restore_window_geometry();
  void save_window_geometry() const;

  // SIGINT and SIGTERM: closes the menu and every modal box open over the
  // window (About, settings, a message), innermost first, then closes the
  // window as the close box does.
  void close_everything();

  // Repairs the recordings of the media folder that a crash or a kill left
  // unfinished, and says so on the status line.
  void repair_recordings();

  // The status line under the picture and what it says.
  QStatusBar* status_bar() const { return status_bar_; }
  LiveStatus* live_status() const { return live_status_; }

  // The context menu's actions (and the window's keys).
  QAction* action_keep_aspect() const { return keep_aspect_action_; }
  QAction* action_link_health() const { return link_health_action_; }
  QAction* action_fullscreen() const { return fullscreen_action_; }
  QAction* action_media_folder() const { return media_folder_action_; }
  QAction* action_shortcuts() const { return shortcuts_action_; }

  void accept() override;
  void reject() override;

 signals:
  // For the display and the status line: each fires when the choice changes.
  void keep_aspect_changed(bool keep);
  void link_health_shown_changed(bool shown);
  void picture_fullscreen_changed(bool on);
  // The media folder changed ("Media folder…"); photos and recordings
  // started from now on go there.
  void media_folder_changed(const QString& folder);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void create_children();
  void init_dialog(const QString& camera_address);
  void create_actions();
  void show_shortcuts();
  void choose_media_folder();
  // A camera address was used (Start) or picked (Find cameras).
  void remember_camera(const QString& address);
  // The outer window's rectangle in screen coordinates.
  LayoutRect outer_rect() const;
  void layout_children();
  // The smallest window in which no button's caption is cut.
  void set_minimum_window_size();
  // The REC label grows leftwards inside its group box, and downwards, when
  // its text does not fit (the second line "no picture").
  void fit_rec_label();

  // dlg_commands.cpp
  void on_start();
  void on_stop();
  void on_take_photo();
  void on_playback();
  void on_record();
  void record_stop_path();
  // After Stop Record: what the file holds, on the status line.
  void say_recording_saved();
  void on_close(int id);
  // A photo was written (or failed) on the decode thread.
  void photo_done(bool saved, const QString& path, int error);
  // The recording met a write failure and has ended, its file finished.
  void record_failed(const QString& path, const QString& reason);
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

  // The status line: a strip under the template's area, which the
  // proportional layout leaves alone.
  QStatusBar* status_bar_ = nullptr;
  int status_height_ = 0;
  LiveStatus* live_status_ = nullptr;
  // The running recording's file (empty: none).
  QString rec_path_;
  // Take Photo waits this long for a picture before it gives up.
  QTimer photo_timer_;

  bool keep_aspect_ = false;
  bool link_health_shown_ = true;
  bool remember_camera_ = false;
  bool simulated_camera_ = false;
  bool rec_no_picture_ = false;
  bool picture_fullscreen_ = false;
  Qt::WindowStates state_before_fullscreen_;
  QByteArray geometry_before_fullscreen_;
  QAction* keep_aspect_action_ = nullptr;
  QAction* link_health_action_ = nullptr;
  QAction* fullscreen_action_ = nullptr;
  QAction* media_folder_action_ = nullptr;
  QAction* shortcuts_action_ = nullptr;
};
