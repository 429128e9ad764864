#include "velmo_dlg.h"

#include <QAction>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStatusBar>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <string>

#include "about_dlg.h"
#include "app_preview.h"
#include "app_icon.h"
#include "app_settings.h"
#include "control_dialogs.h"
#include "dialog_font.h"
#include "media_files.h"
#include "platform.h"
#include "rec_display.h"
#include "recorder.h"
#include "video_panel.h"
#include "video_screen.h"
#include "live_status.h"
#include "live_view.h"

namespace {

// The template's captions, for the translation catalogue (the template
// itself holds plain text).
[[maybe_unused]] constexpr const char* TEMPLATE_CAPTIONS[] = {
    QT_TRANSLATE_NOOP("CvelmoDlg", "Start"),      QT_TRANSLATE_NOOP("CvelmoDlg", "Stop"),
    QT_TRANSLATE_NOOP("CvelmoDlg", "Take Photo"), QT_TRANSLATE_NOOP("CvelmoDlg", "Search"),
    QT_TRANSLATE_NOOP("CvelmoDlg", "set sta params"), QT_TRANSLATE_NOOP("CvelmoDlg", "Stop Search"),
    QT_TRANSLATE_NOOP("CvelmoDlg", "Camera"),     QT_TRANSLATE_NOOP("CvelmoDlg", "STA"),
    QT_TRANSLATE_NOOP("CvelmoDlg", "IP"),         QT_TRANSLATE_NOOP("CvelmoDlg", "Record"),
    QT_TRANSLATE_NOOP("CvelmoDlg", "REC: 00:00"), QT_TRANSLATE_NOOP("CvelmoDlg", "Playback"),
};

// The pixels around a caption that a button needs to show it whole: its
// frame and a little room on both sides.
constexpr int CAPTION_FRAME_PX = 10;

// A caption of the template as the user reads it. The translations start
// from the template's (English) captions; the hidden settings button's
// caption is the Chinese translation of "Settings".
QString caption_text(const ControlTemplate& t) {
  if (t.id == IDC_SETTINGS) return CvelmoDlg::tr("Settings");
  return CvelmoDlg::tr(t.caption);
}

QWidget* create_control(const ControlTemplate& t, QWidget* parent) {
  QString caption = caption_text(t);
  switch (t.kind) {
    case CONTROL_VIDEO_PANEL:
      return new VideoPanel(parent);
    case CONTROL_BUTTON: {
      auto* button = new QPushButton(caption, parent);
      button->setAutoDefault(true);  // Enter presses the focused button
      button->setDefault(false);
      return button;
    }
    case CONTROL_EDIT: {
      auto* edit = new QLineEdit(caption, parent);
      edit->setFrame(true);
      return edit;
    }
    case CONTROL_GROUP_BOX: {
      auto* group = new QGroupBox(caption, parent);
      // Clicks go through to what lies below, as they do through a dialog
      // manager's group box: the Record button comes after the box.
      group->setAttribute(Qt::WA_TransparentForMouseEvents);
      return group;
    }
    case CONTROL_LABEL: {
      auto* label = new QLabel(caption, parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
  }
  return nullptr;
}

LayoutRect to_layout_rect(const QRect& r) { return LayoutRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

}  // namespace

CvelmoDlg::CvelmoDlg(const QString& camera_address) : QDialog(nullptr), tick_ms_(platform_tick_ms) {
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
  create_children();
  for (size_t i = 0; i < MAIN_CHILD_COUNT; i++) {
    children_[i]->setGeometry(dialog_rect(main_children[i].rect, base));
  }
  // The template's size is the client area's, with the status line below
  // it; it opens at the screen's top-left corner.
  status_bar_ = new QStatusBar(this);
  status_bar_->setSizeGripEnabled(false);
  status_height_ = status_bar_->sizeHint().height();
  QRect client = dialog_rect(MAIN_RECT, base);
  status_bar_->setGeometry(0, client.height(), client.width(), status_height_);
  resize(client.width(), client.height() + status_height_);
  move(0, 0);
  live_status_ = new LiveStatus(status_bar_, [this] {
    return LiveStatus::Recording{rec_path_.isEmpty() ? QString() : QFileInfo(rec_path_).fileName(), rec_seconds_};
  }, this);

  rec_timer_.setInterval(REC_TIMER_MS);
  connect(&rec_timer_, &QTimer::timeout, this, [this] { on_timer(REC_TIMER_ID); });
  init_dialog(camera_address);
}

CvelmoDlg::~CvelmoDlg() {
  end_everything();
  // The decode thread has ended: nothing calls back any more.
  app_live_view().photo().set_done(nullptr);
  app_live_view().recorder().set_failure_callback(nullptr, nullptr);
}

void CvelmoDlg::create_children() {
  for (size_t i = 0; i < MAIN_CHILD_COUNT; i++) {
    const ControlTemplate& t = main_children[i];
    QWidget* child = create_control(t, this);
    children_[i] = child;
    if (t.id != CONTROL_NO_ID) child->setObjectName(QString::number(t.id));
    // Each new child goes below the earlier ones, as the dialog manager
    // stacks them.
    child->lower();
    if (t.hidden) child->hide();
    if (t.kind == CONTROL_BUTTON) {
      int id = t.id;
      connect(static_cast<QPushButton*>(child), &QPushButton::clicked, this, [this, id] { on_command(id); });
    }
  }
  // Red text on a transparent background.
  QLabel* label = rec_label();
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
  label->setPalette(palette);
  label->setAutoFillBackground(false);
}

void CvelmoDlg::init_dialog(const QString& camera_address) {
  // The context menu: the camera's settings and the search for cameras; the
  // picture's choices, the media folder and the list of keys; then the
  // system menu's About entry. A camera picked in the search becomes the
  // address Start uses.
  system_menu_ = new QMenu(this);
  ControlDialogHooks hooks;
  hooks.address_picked = [this](const QString& address) { use_camera(address); };
  hooks.picture_size = [] {
    const LiveView& view = app_live_view();
    return QSize(view.video_width(), view.video_height());
  };
  control_dialogs_add_menu_entries(system_menu_, this, hooks);
  system_menu_->addSeparator();
  create_actions();
  system_menu_->addSeparator();
  QAction* about = system_menu_->addAction(tr("&About velmo..."));
  about->setData(SYSCMD_ABOUT);
  connect(system_menu_, &QMenu::triggered, this, [this](QAction* action) { on_sys_command(action->data().toUInt()); });

  setWindowIcon(app_icon());

  // The geometry every resize starts from: the outer window first, then the
  // children in creation order, all in screen coordinates.
  QRect frame = frameGeometry();
  QRect client = geometry();
  frame_margins_ = QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                            frame.bottom() - client.bottom());
  layout_rects_.clear();
  layout_rects_.push_back(outer_rect());
  for (QWidget* child : children_) layout_rects_.push_back(to_layout_rect(child->geometry().translated(client.topLeft())));

  // The library's addresses follow the field from the start, so that the
  // settings dialog and the search talk to this camera before any Start.
  auto* field = static_cast<QLineEdit*>(control(IDC_ADDRESS));
  field->setText(camera_address);
  control_dialogs_use_address(camera_address);
  live_status_->set_camera(camera_address, false);
  connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
    control_dialogs_use_address(text);
    live_status_->set_camera(text, simulated_camera_);
  });
  // A Start that went through leaves Start disabled: that address was used.
  connect(button(IDC_START), &QPushButton::clicked, this, [this] {
    if (!button(IDC_START)->isEnabled()) remember_camera(this->camera_address());
  });

  // The picture's choices reach the screen, now and whenever they change.
  video_screen().set_keep_aspect(keep_aspect_);
  connect(this, &CvelmoDlg::keep_aspect_changed, this, [](bool keep) { video_screen().set_keep_aspect(keep); });
  live_status_->set_health_shown(link_health_shown_);
  connect(this, &CvelmoDlg::link_health_shown_changed, live_status_, [this](bool shown) {
    live_status_->set_health_shown(shown);
  });
  // A photo is written on the decode thread; the window hears of it here.
  app_live_view().photo().set_done([this](bool saved, const std::string& path, int error) {
    QString file = QString::fromStdString(path);
    QMetaObject::invokeMethod(this, [this, saved, file, error] { photo_done(saved, file, error); },
                              Qt::QueuedConnection);
  });
  // A recording that cannot write ends on the decode thread; the window
  // hears of it here.
  app_live_view().recorder().set_failure_callback(
      [](const RecorderFailure& failure, void* user) {
        auto* self = static_cast<CvelmoDlg*>(user);
        QString path = QString::fromStdString(failure.path), reason = QString::fromStdString(failure.reason);
        QMetaObject::invokeMethod(self, [self, path, reason] { self->record_failed(path, reason); },
                                  Qt::QueuedConnection);
      },
      this);
  photo_timer_.setSingleShot(true);
  photo_timer_.setInterval(PHOTO_WAIT_MS);
  connect(&photo_timer_, &QTimer::timeout, this, [this] {
    if (app_live_view().photo().cancel()) live_status_->notice(tr("No picture arrived: no photo was taken."));
  });
  // A click on the status line opens the folder of the file it names.
  status_bar_->installEventFilter(this);

  // A double click on the picture shows it full screen.
  video_panel()->installEventFilter(this);
  set_minimum_window_size();
  // The first tab stop has the focus.
  control(IDC_START)->setFocus();
}

void CvelmoDlg::set_simulated_camera(bool simulated) {
  simulated_camera_ = simulated;
  live_status_->set_camera(camera_address(), simulated);
}

void CvelmoDlg::set_minimum_window_size() {
  // Every child scales with the window: a button's caption is whole once the
  // scaled button holds the caption and a few pixels of frame around it.
  if (layout_rects_.size() != MAIN_CHILD_COUNT + 1) return;
  const LayoutRect& outer = layout_rects_[0];
  double sx = 0, sy = 0;
  for (size_t i = 0; i < MAIN_CHILD_COUNT; i++) {
    if (main_children[i].kind != CONTROL_BUTTON || main_children[i].hidden) continue;
    const LayoutRect& r = layout_rects_[i + 1];
    auto* button = static_cast<QPushButton*>(children_[i]);
    QFontMetrics metrics = button->fontMetrics();
    QSize hint(metrics.horizontalAdvance(button->text().remove(QLatin1Char('&'))) + CAPTION_FRAME_PX,
               metrics.height() + CAPTION_FRAME_PX / 2);
    if (r.right > r.left) sx = std::max(sx, double(hint.width()) / double(r.right - r.left));
    if (r.bottom > r.top) sy = std::max(sy, double(hint.height()) / double(r.bottom - r.top));
  }
  int width = int(std::ceil(double(outer.right - outer.left) * sx)) + 1;
  int height = int(std::ceil(double(outer.bottom - outer.top) * sy)) + 1;
  width -= frame_margins_.left() + frame_margins_.right();
  height -= frame_margins_.top() + frame_margins_.bottom();
  setMinimumSize(std::max(width, 1), std::max(height, 1) + status_height_);
}

void CvelmoDlg::fit_rec_label() {
  QLabel* label = rec_label();
  QWidget* box = nullptr;
  for (size_t i = 0; i < MAIN_CHILD_COUNT; i++) {
    if (main_children[i].kind == CONTROL_GROUP_BOX && !main_children[i].hidden) box = children_[i];
  }
  if (box == nullptr || picture_fullscreen_ || !label->text().contains(QLatin1Char('\n'))) return;
  // Its right and top edges stay; it grows leftwards, not past the box, and
  // downwards for its second line.
  QSize wanted = label->sizeHint();
  QRect r = label->geometry();
  int left = std::max(box->x() + 2, r.right() + 1 - std::max(wanted.width(), r.width()));
  label->setGeometry(left, r.y(), r.right() + 1 - left, std::max(r.height(), wanted.height()));
}

void CvelmoDlg::create_actions() {
  // Keys of the whole window: they work whichever button has the focus, and
  // the focused button does not see them (a shortcut takes the key press
  // before the button would click on Space).
  auto key = [this](const QString& text, const QKeySequence& shortcut, bool in_menu) {
    auto* action = new QAction(text, this);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setAutoRepeat(false);  // holding Space takes one photo
    addAction(action);
    if (in_menu) system_menu_->addAction(action);
    return action;
  };
  connect(key(tr("Take Photo"), QKeySequence(Qt::Key_Space), false), &QAction::triggered, this,
          [this] { on_command(IDC_TAKE_PHOTO); });
  connect(key(tr("Record / Stop Record"), QKeySequence(Qt::Key_R), false), &QAction::triggered, this,
          [this] { on_command(IDC_RECORD); });
  connect(key(tr("Playback"), QKeySequence(Qt::CTRL | Qt::Key_O), false), &QAction::triggered, this,
          [this] { on_command(IDC_PLAYBACK); });

  fullscreen_action_ = key(tr("Full screen picture"), QKeySequence(Qt::Key_F11), true);
  fullscreen_action_->setCheckable(true);
  connect(fullscreen_action_, &QAction::toggled, this, &CvelmoDlg::set_picture_fullscreen);

  keep_aspect_action_ = key(tr("Keep the picture's aspect"), QKeySequence(Qt::Key_A), true);
  keep_aspect_action_->setCheckable(true);
  keep_aspect_action_->setChecked(keep_aspect_);
  connect(keep_aspect_action_, &QAction::toggled, this, &CvelmoDlg::set_keep_aspect);

  link_health_action_ = key(tr("Show link health"), QKeySequence(Qt::Key_I), true);
  link_health_action_->setCheckable(true);
  link_health_action_->setChecked(link_health_shown_);
  connect(link_health_action_, &QAction::toggled, this, &CvelmoDlg::set_link_health_shown);

  media_folder_action_ = system_menu_->addAction(tr("Media folder…"));
  connect(media_folder_action_, &QAction::triggered, this, &CvelmoDlg::choose_media_folder);

  system_menu_->addSeparator();
  shortcuts_action_ = system_menu_->addAction(tr("Keyboard shortcuts"));
  connect(shortcuts_action_, &QAction::triggered, this, &CvelmoDlg::show_shortcuts);
}

void CvelmoDlg::show_shortcuts() {
  const std::pair<QString, QString> rows[] = {
      {tr("Space"), tr("Take Photo")},
      {tr("R"), tr("Record / Stop Record")},
      {tr("F11, double click on the picture"), tr("the picture full screen (Esc leaves it)")},
      {tr("A"), tr("keep the picture's aspect, or stretch it")},
      {tr("I"), tr("show or hide the link health over the picture")},
      {tr("Ctrl+O"), tr("Playback: open the media folder")},
      {tr("Ctrl+,"), tr("the camera's settings")},
      {tr("Ctrl+F"), tr("find cameras")},
      {tr("Enter, Esc"), tr("close the window")},
  };
  QString table = QStringLiteral("<table cellspacing=\"4\">");
  for (const auto& [keys, what] : rows) {
    table += QStringLiteral("<tr><td style=\"white-space:nowrap\"><b>%1</b></td><td style=\"white-space:nowrap\">%2</td></tr>")
                 .arg(keys.toHtmlEscaped(), what.toHtmlEscaped());
  }
  table += QStringLiteral("</table>");
  QMessageBox box(QMessageBox::NoIcon, tr("Keyboard shortcuts"), table, QMessageBox::Ok, this);
  box.setTextFormat(Qt::RichText);
  box.exec();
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

QString CvelmoDlg::camera_address() const { return static_cast<QLineEdit*>(control(IDC_ADDRESS))->text(); }

void CvelmoDlg::remember_camera(const QString& address) {
  if (remember_camera_) app_settings_write(AppSetting::Camera, address);
}

void CvelmoDlg::set_keep_aspect(bool keep) {
  if (keep == keep_aspect_) return;
  keep_aspect_ = keep;
  keep_aspect_action_->setChecked(keep);
  app_settings_write(AppSetting::KeepAspect, keep);
  emit keep_aspect_changed(keep);
}

void CvelmoDlg::set_link_health_shown(bool shown) {
  if (shown == link_health_shown_) return;
  link_health_shown_ = shown;
  link_health_action_->setChecked(shown);
  app_settings_write(AppSetting::LinkHealth, shown);
  emit link_health_shown_changed(shown);
}

void CvelmoDlg::set_picture_fullscreen(bool on) {
  if (on == picture_fullscreen_) return;
  picture_fullscreen_ = on;
  fullscreen_action_->setChecked(on);
  live_status_->set_fullscreen(on);
  QWidget* panel = video_panel();
  if (on) {
    state_before_fullscreen_ = windowState() & ~(Qt::WindowFullScreen | Qt::WindowMinimized);
    geometry_before_fullscreen_ = saveGeometry();
    // Only the picture: the other children step aside (a hidden button
    // cannot keep the focus and take Enter).
    for (QWidget* child : children_) {
      if (child != panel) child->hide();
    }
    setFocus(Qt::OtherFocusReason);
    showFullScreen();
    layout_children();
  } else {
    if (state_before_fullscreen_ & Qt::WindowMaximized) {
      showMaximized();
    } else {
      showNormal();
    }
    // Back as the template and the recording have them.
    for (size_t i = 0; i < MAIN_CHILD_COUNT; i++) {
      bool visible = main_children[i].id == IDC_REC_LABEL ? rec_timer_.isActive() : !main_children[i].hidden;
      children_[i]->setVisible(visible);
    }
    layout_children();
    control(control(IDC_START)->isEnabled() ? IDC_START : IDC_STOP)->setFocus();
  }
  emit picture_fullscreen_changed(on);
}

void CvelmoDlg::restore_window_geometry() {
  QByteArray geometry = app_settings_load().window_geometry;
  if (!geometry.isEmpty()) restoreGeometry(geometry);
}

void CvelmoDlg::save_window_geometry() const {
  app_settings_write(AppSetting::WindowGeometry, picture_fullscreen_ ? geometry_before_fullscreen_ : saveGeometry());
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
  on_command(IDCANCEL);
}

bool CvelmoDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == status_bar_ && event->type() == QEvent::MouseButtonRelease) {
    on_playback();
    return true;
  }
  if (watched == video_panel() && event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    set_picture_fullscreen(!picture_fullscreen_);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

LayoutRect CvelmoDlg::outer_rect() const {
  // Window managers on X11 report the frame late and not at all before the
  // window is mapped; widening the client area by the frame known at
  // initialisation keeps every resize consistent with the recorded geometry.
  // The status line's strip at the bottom is not part of the template's area.
  return to_layout_rect(geometry().marginsAdded(frame_margins_).adjusted(0, 0, 0, -status_height_));
}

void CvelmoDlg::layout_children() {
  status_bar_->setVisible(!picture_fullscreen_);
  status_bar_->setGeometry(0, height() - status_height_, width(), status_height_);
  if (picture_fullscreen_) {
    video_panel()->setGeometry(rect());
  } else if (layout_rects_.size() == MAIN_CHILD_COUNT + 1) {
    LayoutRect now = outer_rect();
    QPoint origin = geometry().topLeft();
    for (size_t i = 0; i < MAIN_CHILD_COUNT; i++) {
      LayoutRect r = layout_place(now, layout_rects_[0], layout_rects_[i + 1]);
      children_[i]->setGeometry(r.left - origin.x(), r.top - origin.y(), r.right - r.left, r.bottom - r.top);
    }
    fit_rec_label();
  }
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
  if (picture_fullscreen_ && !(windowState() & Qt::WindowFullScreen) && isVisible()) {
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
    // A focused button takes Enter itself; otherwise Enter is command 1.
    on_command(IDOK);
    return;
  }
  if (picture_fullscreen_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    set_picture_fullscreen(false);  // Esc leaves full screen before it closes the window
    return;
  }
  QDialog::keyPressEvent(event);  // Esc: reject(), command 2
}

void CvelmoDlg::contextMenuEvent(QContextMenuEvent* event) { system_menu_->popup(event->globalPos()); }

void CvelmoDlg::accept() { on_command(IDOK); }

void CvelmoDlg::reject() { on_command(IDCANCEL); }

void CvelmoDlg::on_sys_command(unsigned id) {
  if ((id & 0xFFF0u) != SYSCMD_ABOUT) return;
  CAboutDlg about(this);
  about.exec();
}

void CvelmoDlg::on_timer(int id) {
  if (id != REC_TIMER_ID) return;
  rec_seconds_ = rec_elapsed_seconds(rec_start_tick_, tick_ms_());
  QLabel* label = rec_label();
  if (!picture_fullscreen_) label->show();
  QString text = tr("REC: %1").arg(QString::fromStdString(rec_time_text(rec_seconds_)));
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

QWidget* CvelmoDlg::control(int id) const {
  int index = main_child_index(id);
  return index < 0 ? nullptr : children_[size_t(index)];
}

VideoPanel* CvelmoDlg::video_panel() const { return static_cast<VideoPanel*>(control(IDC_VIDEO_PANEL)); }

QPushButton* CvelmoDlg::button(int id) const { return static_cast<QPushButton*>(control(id)); }

QLabel* CvelmoDlg::rec_label() const { return static_cast<QLabel*>(control(IDC_REC_LABEL)); }
