#include "velmo_dlg.h"

#include <QAction>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "about_dlg.h"
#include "app_icon.h"
#include "control_dialogs.h"
#include "dialog_font.h"
#include "platform.h"
#include "rec_display.h"
#include "video_panel.h"

namespace {

constexpr const char* ABOUT_ENTRY = "关于 velmo(&A)...";

QWidget* create_control(const ControlTemplate& t, QWidget* parent) {
  QString caption = QString::fromUtf8(t.caption);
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
  // The template's size is the client area's; it opens at the screen's
  // top-left corner.
  QRect client = dialog_rect(MAIN_RECT, base);
  resize(client.size());
  move(0, 0);

  rec_timer_.setInterval(REC_TIMER_MS);
  connect(&rec_timer_, &QTimer::timeout, this, [this] { on_timer(REC_TIMER_ID); });
  init_dialog(camera_address);
}

CvelmoDlg::~CvelmoDlg() { end_everything(); }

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
  // The context menu: the camera's settings and the search for cameras,
  // then the system menu's About entry. A camera picked in the search
  // becomes the address Start uses.
  system_menu_ = new QMenu(this);
  ControlDialogHooks hooks;
  hooks.address_picked = [this](const QString& address) { use_camera(address); };
  control_dialogs_add_menu_entries(system_menu_, this, hooks);
  system_menu_->addSeparator();
  QAction* about = system_menu_->addAction(QString::fromUtf8(ABOUT_ENTRY));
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

  static_cast<QLineEdit*>(control(IDC_ADDRESS))->setText(camera_address);
  // The first tab stop has the focus.
  control(IDC_START)->setFocus();
}

LayoutRect CvelmoDlg::outer_rect() const {
  // Window managers on X11 report the frame late and not at all before the
  // window is mapped; widening the client area by the frame known at
  // initialisation keeps every resize consistent with the recorded geometry.
  return to_layout_rect(geometry().marginsAdded(frame_margins_));
}

void CvelmoDlg::layout_children() {
  if (layout_rects_.size() == MAIN_CHILD_COUNT + 1) {
    LayoutRect now = outer_rect();
    QPoint origin = geometry().topLeft();
    for (size_t i = 0; i < MAIN_CHILD_COUNT; i++) {
      LayoutRect r = layout_place(now, layout_rects_[0], layout_rects_[i + 1]);
      children_[i]->setGeometry(r.left - origin.x(), r.top - origin.y(), r.right - r.left, r.bottom - r.top);
    }
  }
  update();
}

void CvelmoDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  layout_children();
}

void CvelmoDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Minimizing and maximizing need not come with a resize event.
  if (event->type() == QEvent::WindowStateChange) layout_children();
}

void CvelmoDlg::keyPressEvent(QKeyEvent* event) {
  bool plain = event->modifiers() == Qt::NoModifier ||
               (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // A focused button takes Enter itself; otherwise Enter is command 1.
    on_command(IDOK);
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
  label->show();
  label->setText(QString::fromStdString(rec_text(rec_seconds_)));
}

QWidget* CvelmoDlg::control(int id) const {
  int index = main_child_index(id);
  return index < 0 ? nullptr : children_[size_t(index)];
}

VideoPanel* CvelmoDlg::video_panel() const { return static_cast<VideoPanel*>(control(IDC_VIDEO_PANEL)); }

QPushButton* CvelmoDlg::button(int id) const { return static_cast<QPushButton*>(control(id)); }

QLabel* CvelmoDlg::rec_label() const { return static_cast<QLabel*>(control(IDC_REC_LABEL)); }
