#include "velmo_dlg.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>

#include <string>

#include "about_dlg.h"
#include "app_icon.h"
#include "app_message.h"
#include "app_settings.h"
#include "avi_repair.h"
#include "control_dialogs.h"
#include "dialog_font.h"
#include "folder_opener.h"
#include "live_status.h"
#include "media_files.h"
#include "new_window.h"
#include "rec_display.h"
#include "video_panel.h"
#include "video_screen.h"

CvelmoDlg::CvelmoDlg(const QString& camera_address)
    : QDialog(nullptr), controller_(camera_address, [this] { return video_panel()->native_window(); }) {
  AppSettings saved = app_settings_load();
  keep_aspect_ = saved.keep_aspect;
  link_health_shown_ = saved.link_health;
  setWindowTitle(QString::fromUtf8(MAIN_CAPTION));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  // The video panel has a native window; left to itself, Qt would give all
  // its siblings native windows as well, and the group box's window would
  // then take the clicks meant for the buttons that lie below it.
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  QFont font = dialog_font();
  setFont(font);
  DialogBaseUnits base = dialog_font_base_units(font);
  create_children(base);

  // The template's size is the client area's, with the status line below
  // it; it opens at the screen's top-left corner.
  status_bar_ = new QStatusBar(this);
  status_bar_->setSizeGripEnabled(false);
  layout_.init(this, children_.widgets, children_.rects, dialog_rect(MAIN_RECT, base).size(), status_bar_);
  live_status_ = new LiveStatus(status_bar_, controller_, this);
  export_.init(this, live_status_);
  live_status_->set_camera(camera_address, false);

  system_menu_ = new QMenu(this);
  create_actions();
  setWindowIcon(app_icon());
  connect_controller();

  // The picture's choices reach the screen, now and whenever they change.
  video_screen().set_keep_aspect(keep_aspect_);
  connect(this, &CvelmoDlg::keep_aspect_changed, this, [](bool keep) { video_screen().set_keep_aspect(keep); });
  live_status_->set_health_shown(link_health_shown_);
  connect(this, &CvelmoDlg::link_health_shown_changed, live_status_, [this](bool shown) {
    live_status_->set_health_shown(shown);
  });
  // A click on the status line opens the folder of the file it names.
  status_bar_->installEventFilter(this);
  // A double click on the picture shows it full screen.
  video_panel()->installEventFilter(this);
  setMinimumSize(layout_.minimum_size());
  // The first tab stop has the focus.
  control(IDC_START)->setFocus();
}

CvelmoDlg::~CvelmoDlg() { end_everything(); }

void CvelmoDlg::end_everything() {
  // A search for cameras notifies this window from its own thread: it is
  // stopped and joined before the window goes away.
  control_dialogs_stop_search();
  // An export runs on a thread of its own: cancelled, and waited for.
  export_.stop();
  controller_.end_everything();
  video_panel()->set_video_active(false);
}

void CvelmoDlg::create_children(const DialogBaseUnits& base) {
  children_ = window_children_create(this, base);
  // Red text on a transparent background, growing inside the camera box.
  QLabel* label = rec_label();
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
  label->setPalette(palette);
  label->setAutoFillBackground(false);
  QWidget* box = nullptr;
  for (QWidget* child : children_.widgets) {
    if (qobject_cast<QGroupBox*>(child) != nullptr) box = child;
  }
  layout_.set_rec_label(label, box);

  connect(button(IDC_START), &QPushButton::clicked, this, [this] {
    start();
    // A Start that went through: that address was used.
    if (controller_.running()) remember_camera(camera_address());
  });
  connect(button(IDC_STOP), &QPushButton::clicked, this, &CvelmoDlg::stop);
  connect(button(IDC_TAKE_PHOTO), &QPushButton::clicked, this, &CvelmoDlg::take_photo);
  connect(button(IDC_RECORD), &QPushButton::clicked, this, &CvelmoDlg::record);
  connect(button(IDC_PLAYBACK), &QPushButton::clicked, this, &CvelmoDlg::playback);
}

void CvelmoDlg::create_actions() {
  // The context menu: the camera's settings and the search for cameras (a
  // camera picked there becomes the one Start uses); the picture's choices,
  // the media folder and the list of keys; then the system menu's About
  // entry.
  ControlDialogHooks hooks;
  hooks.camera = [this] { return camera_address(); };
  hooks.address_picked = [this](const QString& address) { use_camera(address); };
  hooks.picture_size = [this] {
    const LiveView& view = controller_.live_view();
    return QSize(view.video_width(), view.video_height());
  };
  actions_ = window_actions_create(this, system_menu_, hooks);
  connect(actions_.take_photo, &QAction::triggered, this, &CvelmoDlg::take_photo);
  connect(actions_.record, &QAction::triggered, this, &CvelmoDlg::record);
  connect(actions_.playback, &QAction::triggered, this, &CvelmoDlg::playback);
  connect(actions_.fullscreen, &QAction::toggled, this, &CvelmoDlg::set_picture_fullscreen);
  actions_.keep_aspect->setChecked(keep_aspect_);
  connect(actions_.keep_aspect, &QAction::toggled, this, &CvelmoDlg::set_keep_aspect);
  actions_.link_health->setChecked(link_health_shown_);
  connect(actions_.link_health, &QAction::toggled, this, &CvelmoDlg::set_link_health_shown);
  connect(actions_.media_folder, &QAction::triggered, this, &CvelmoDlg::choose_media_folder);
  connect(actions_.export_share, &QAction::triggered, this, &CvelmoDlg::export_for_sharing);
  connect(actions_.new_window, &QAction::triggered, this, &CvelmoDlg::open_new_window);
  connect(actions_.shortcuts, &QAction::triggered, this, [this] { window_actions_show_shortcuts(this); });
  connect(system_menu_, &QMenu::triggered, this, [this](QAction* action) { on_sys_command(action->data().toUInt()); });
}

void CvelmoDlg::connect_controller() {
  LiveController* c = &controller_;
  connect(c, &LiveController::camera_changed, this, [this](const QString& address) {
    live_status_->set_camera(address, simulated_camera_);
    remember_camera(address);
    show_title();
  });
  connect(c, &LiveController::started, this, [this](const QString& address) {
    button(IDC_START)->setEnabled(false);
    // A notice such as "Start the camera first" is answered now.
    if (live_status_->last_file().isEmpty()) status_bar_->clearMessage();
    video_panel()->set_video_active(true);
    live_status_->started(address);
  });
  connect(c, &LiveController::stopped, this, [this] {
    video_panel()->set_video_active(false);
    button(IDC_START)->setEnabled(true);
    live_status_->stopped();
  });
  connect(c, &LiveController::photo_saved, live_status_, &LiveStatus::photo_saved);
  connect(c, &LiveController::notice, live_status_, &LiveStatus::notice);
  connect(c, &LiveController::failed, this, [this](const QString& message, const QString& status_text) {
    if (!status_text.isEmpty()) live_status_->notice(status_text);
    app_message_box(this, message);
  });
  connect(c, &LiveController::recording_started, this, [this] { button(IDC_RECORD)->setText(tr("Stop Record")); });
  connect(c, &LiveController::recording_time, this, &CvelmoDlg::show_rec_time);
  connect(c, &LiveController::recording_stopped, this, [this] {
    button(IDC_RECORD)->setText(tr("Record"));
    rec_label()->hide();
  });
  connect(c, &LiveController::recording_saved, live_status_, &LiveStatus::file_notice);
}

void CvelmoDlg::start() { controller_.start(); }

void CvelmoDlg::stop() { controller_.stop(); }

void CvelmoDlg::take_photo() { controller_.take_photo(); }

void CvelmoDlg::record() { controller_.toggle_recording(); }

void CvelmoDlg::playback() {
  std::string folder;
  media_files_make_folder(&folder);  // a folder that cannot be made is the browser's to report
  if (folder.empty()) return;
  QString where = QString::fromStdString(folder);
  // The file the status line names is shown selected where the file manager
  // can do that.
  if (!folder_opener_show(where, live_status_->last_file())) {
    live_status_->notice(tr("No file manager could open the media folder: %1").arg(where));
  }
}

void CvelmoDlg::use_camera(const QString& address) { controller_.use_camera(address); }

void CvelmoDlg::repair_recordings() {
  std::string line = avi_repair_summary(avi_repair_folder(media_files_folder()));
  if (!line.empty()) live_status_->notice(QString::fromStdString(line));
}

void CvelmoDlg::export_for_sharing() {
  export_.choose_and_start(controller_.last_recording(), QString::fromStdString(media_files_folder()));
}

void CvelmoDlg::open_new_window() {
  QString address = new_window_ask_address(this, camera_address());
  if (!address.isEmpty()) open_window_for(address);
}

bool CvelmoDlg::open_window_for(const QString& address) {
  if (new_window_open(address, passed_on_)) {
    // Two windows now: each names its camera.
    set_title_names_camera(true);
    live_status_->notice(tr("New window opened for the camera %1").arg(address.trimmed()));
    return true;
  }
  app_message_box(this, tr("Could not open a new window."));
  return false;
}

void CvelmoDlg::set_title_names_camera(bool names) {
  title_names_camera_ = names;
  show_title();
}

void CvelmoDlg::show_title() {
  QString caption = QString::fromUtf8(MAIN_CAPTION);
  setWindowTitle(title_names_camera_ ? caption + QStringLiteral(" — ") + camera_address() : caption);
}

void CvelmoDlg::set_simulated_camera(bool simulated) {
  simulated_camera_ = simulated;
  live_status_->set_camera(camera_address(), simulated);
}

void CvelmoDlg::choose_media_folder() {
  QString folder = QFileDialog::getExistingDirectory(this, tr("Media folder"),
                                                     QString::fromStdString(media_files_folder()));
  if (!folder.isEmpty()) use_media_folder(folder);
}

void CvelmoDlg::use_media_folder(const QString& folder) {
  media_files_set_folder(folder.toStdString());
  app_settings_write(AppSetting::MediaFolder, folder);
  emit media_folder_changed(folder);
}

void CvelmoDlg::remember_camera(const QString& address) {
  if (remember_camera_) app_settings_write(AppSetting::Camera, address);
}

void CvelmoDlg::set_keep_aspect(bool keep) {
  if (keep == keep_aspect_) return;
  keep_aspect_ = keep;
  actions_.keep_aspect->setChecked(keep);
  app_settings_write(AppSetting::KeepAspect, keep);
  emit keep_aspect_changed(keep);
}

void CvelmoDlg::set_link_health_shown(bool shown) {
  if (shown == link_health_shown_) return;
  link_health_shown_ = shown;
  actions_.link_health->setChecked(shown);
  app_settings_write(AppSetting::LinkHealth, shown);
  emit link_health_shown_changed(shown);
}

void CvelmoDlg::set_picture_fullscreen(bool on) {
  if (on == fullscreen_.on()) return;
  if (on) {
    fullscreen_.enter(this, children_.widgets, video_panel());
  } else {
    // Back as the template and the recording have them.
    QLabel* label = rec_label();
    fullscreen_.leave(this, children_.widgets, [this, label](QWidget* child) {
      return child != label || controller_.recording_timer_running();
    });
  }
  // The action's toggle comes back here and finds the change made.
  actions_.fullscreen->setChecked(on);
  live_status_->set_fullscreen(on);
  layout_children();
  if (!on) control(control(IDC_START)->isEnabled() ? IDC_START : IDC_STOP)->setFocus();
  emit picture_fullscreen_changed(on);
}

void CvelmoDlg::restore_window_geometry() {
  QByteArray geometry = app_settings_load().window_geometry;
  if (!geometry.isEmpty()) restoreGeometry(geometry);
}

void CvelmoDlg::save_window_geometry() const {
  app_settings_write(AppSetting::WindowGeometry, fullscreen_.geometry(this));
}

void CvelmoDlg::close_everything() {
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  // Innermost first: each box's own run ends when control returns to it.
  QWidget* last = nullptr;
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (modal == this || modal == last) break;
    last = modal;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  }
  reject();
}

bool CvelmoDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == status_bar_ && event->type() == QEvent::MouseButtonRelease) {
    playback();
    return true;
  }
  if (watched == video_panel() && event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    set_picture_fullscreen(!fullscreen_.on());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CvelmoDlg::layout_children() {
  layout_.place(fullscreen_.on());
  update();
}

void CvelmoDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  layout_children();
}

void CvelmoDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // Left full screen by other means (the window manager): the window
  // comes back whole.
  if (fullscreen_.on() && !(windowState() & Qt::WindowFullScreen) && isVisible()) {
    set_picture_fullscreen(false);
    return;
  }
  // Minimizing and maximizing need not come with a resize event.
  layout_children();
}

void CvelmoDlg::keyPressEvent(QKeyEvent* event) {
  bool plain = event->modifiers() == Qt::NoModifier ||
               (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // A focused button takes Enter itself; otherwise Enter closes.
    accept();
    return;
  }
  if (fullscreen_.on() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    set_picture_fullscreen(false);  // Esc leaves full screen before it closes the window
    return;
  }
  QDialog::keyPressEvent(event);  // Esc: reject()
}

void CvelmoDlg::contextMenuEvent(QContextMenuEvent* event) { system_menu_->popup(event->globalPos()); }

void CvelmoDlg::accept() { close_with(IDOK); }

void CvelmoDlg::reject() { close_with(IDCANCEL); }

void CvelmoDlg::close_with(int result) {
  end_everything();
  QDialog::done(result);
}

void CvelmoDlg::on_sys_command(unsigned id) {
  if ((id & 0xFFF0u) != SYSCMD_ABOUT) return;
  CAboutDlg about(this);
  about.exec();
}

void CvelmoDlg::on_timer(int id) {
  if (id == REC_TIMER_ID) controller_.tick_recording();
}

void CvelmoDlg::show_rec_time(uint32_t seconds) {
  QLabel* label = rec_label();
  if (!fullscreen_.on()) label->show();
  QString text = tr("REC: %1").arg(QString::fromStdString(rec_time_text(seconds)));
  // The time counts on while the preview is stopped or the camera silent;
  // the label says that no picture goes into the file then.
  bool no_picture = live_status_->no_picture();
  if (no_picture) text += QLatin1Char('\n') + tr("no picture");
  label->setText(text);
  // The label's width follows its text.
  if (no_picture != rec_no_picture_) {
    rec_no_picture_ = no_picture;
    layout_children();
  }
}

QWidget* CvelmoDlg::control(int id) const { return children_.find(id); }

VideoPanel* CvelmoDlg::video_panel() const { return static_cast<VideoPanel*>(control(IDC_VIDEO_PANEL)); }

QPushButton* CvelmoDlg::button(int id) const { return static_cast<QPushButton*>(control(id)); }

QLabel* CvelmoDlg::rec_label() const { return static_cast<QLabel*>(control(IDC_REC_LABEL)); }
