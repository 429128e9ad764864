// The main window: the video panel, the column of camera buttons in the
// "Camera" box (Start, Stop, Take Photo, Record, Playback), the red REC label
// while a recording runs, the status line under them and the context menu
// (window_actions.h). The children are the template's (window_children.h),
// placed by the window's one layout (window_layout.h).
//
// The camera itself (the live view, its address, the recording, the photos)
// is the LiveController's (live_controller.h): the buttons and keys call its
// slots, and its signals reach the buttons, the REC label and the status line
// (live_status.h). The picture alone, full screen, is window_fullscreen.h's.
//
// Keys, also while a button has the focus: Space Take Photo, R Record / Stop
// Record, Ctrl+O Playback, Ctrl+E Export for sharing… (window_export.h),
// Ctrl+N New window (new_window.h), F11 (or a double click on the picture) the picture
// full screen, which Esc leaves before Esc closes anything, A keeps the
// picture's aspect or stretches it. Enter with no button focused closes the
// window with result 1, Esc and the close box with result 2.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

#include "live_controller.h"
#include "main_template.h"
#include "window_actions.h"
#include "window_children.h"
#include "window_export.h"
#include "window_fullscreen.h"
#include "window_layout.h"

class LiveStatus;
class QLabel;
class QStatusBar;
class QMenu;
class QPushButton;
class VideoPanel;

class CvelmoDlg : public QDialog {
  Q_OBJECT

 public:
  // `camera_address` is the camera Start uses, and the settings dialog's
  // from the start. The aspect and link health choices come from the
  // remembered settings (app_settings.h).
  explicit CvelmoDlg(const QString& camera_address);
  ~CvelmoDlg() override;

  LiveController& controller() { return controller_; }
  const LiveController& controller() const { return controller_; }

  // A system command: ids whose value AND 0xFFF0 is 0x0010 open the About
  // box modally; every other id is left to the window system.
  void on_sys_command(unsigned id);
  // A timer tick: timer 100 (the recording's) refreshes the REC label; other
  // ids are ignored.
  void on_timer(int id);
  // Makes `address` the camera from now on (Find cameras…); a running
  // preview follows it.
  void use_camera(const QString& address);

  // Child `id` (a control id of main_template.h), or null when the window
  // has no such child.
  QWidget* control(int id) const;
  // The children in creation order (also the tab order).
  const std::vector<QWidget*>& children_in_order() const { return children_.widgets; }
  VideoPanel* video_panel() const;
  // The context menu standing in for the system menu.
  QMenu* system_menu() const { return system_menu_; }
  const LayoutRects& layout_rects() const { return layout_.rects(); }

  // The address Start uses.
  QString camera_address() const { return controller_.camera_address(); }

  // Whether the picture keeps its aspect (letterboxed in black) instead of
  // being stretched over the panel; key A and the context menu toggle it.
  bool keep_aspect() const { return keep_aspect_; }
  void set_keep_aspect(bool keep);
  // Whether the link health is shown over the picture (context menu).
  bool link_health_shown() const { return link_health_shown_; }
  void set_link_health_shown(bool shown);
  // The picture alone, full screen (F11, a double click on the picture);
  // Esc, F11 or another double click go back to the window as it was.
  bool picture_fullscreen() const { return fullscreen_.on(); }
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
  QAction* action_keep_aspect() const { return actions_.keep_aspect; }
  QAction* action_link_health() const { return actions_.link_health; }
  QAction* action_fullscreen() const { return actions_.fullscreen; }
  QAction* action_media_folder() const { return actions_.media_folder; }
  QAction* action_shortcuts() const { return actions_.shortcuts; }
  QAction* action_export() const { return actions_.export_share; }
  QAction* action_new_window() const { return actions_.new_window; }

  // "Export for sharing…": the last recording of this run to MP4, or one
  // picked in the media folder when none was made.
  void export_for_sharing();
  // The export as it runs and ends.
  WindowExport& exporter() { return export_; }
  // "New window": asks for a camera address and starts another velmo for it.
  void open_new_window();
  // Starts another velmo for `address`, with the options given by
  // set_passed_on_options; false (said in a message box) when it could not.
  bool open_window_for(const QString& address);
  // The command line options a new window is started with as well.
  void set_passed_on_options(const QStringList& options) { passed_on_ = options; }
  // Whether the title names the camera ("Vantel — 127.0.0.5"): the program's
  // window does once a camera was chosen (--camera, remembered, or picked);
  // otherwise the title is the template's caption alone.
  void set_title_names_camera(bool names);

  // Enter with no button focused (result 1); Esc and the close box (result
  // 2): the recording and the preview end, then the window closes.
  void accept() override;
  void reject() override;

 public slots:
  // The buttons' and keys' commands.
  void start();
  void stop();
  void take_photo();
  void record();
  // Opens the media folder, the file the status line names selected.
  void playback();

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
  void create_children(const DialogBaseUnits& base);
  void create_actions();
  void connect_controller();
  void choose_media_folder();
  // A camera address was used (Start) or picked (Find cameras).
  void remember_camera(const QString& address);
  void layout_children();
  void show_title();
  void show_rec_time(uint32_t seconds);
  // Ends the recording, the preview and a search (the window closes or goes
  // away).
  void end_everything();
  void close_with(int result);

  QPushButton* button(int id) const;
  QLabel* rec_label() const;

  // The camera; the window's destructor ends its recording and preview
  // while every child is still there to hear of it.
  LiveController controller_;
  WindowChildren children_;
  WindowLayout layout_;
  WindowFullscreen fullscreen_;
  WindowActions actions_{};
  WindowExport export_;
  QStringList passed_on_;
  bool title_names_camera_ = false;
  QMenu* system_menu_ = nullptr;
  QStatusBar* status_bar_ = nullptr;
  LiveStatus* live_status_ = nullptr;

  bool keep_aspect_ = false;
  bool link_health_shown_ = true;
  bool remember_camera_ = false;
  bool simulated_camera_ = false;
  bool rec_no_picture_ = false;
};
