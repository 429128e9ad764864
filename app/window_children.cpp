#include "window_children.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialog_font.h"
#include "main_template.h"
#include "video_panel.h"
#include "window_text.h"

namespace {

// The template's captions, for the translation catalogue (the template
// itself holds plain text).
[[maybe_unused]] constexpr const char* TEMPLATE_CAPTIONS[] = {
    QT_TRANSLATE_NOOP("CvelmoDlg", "Start"),      QT_TRANSLATE_NOOP("CvelmoDlg", "Stop"),
    QT_TRANSLATE_NOOP("CvelmoDlg", "Take Photo"), QT_TRANSLATE_NOOP("CvelmoDlg", "Camera"),
    QT_TRANSLATE_NOOP("CvelmoDlg", "Record"),     QT_TRANSLATE_NOOP("CvelmoDlg", "REC: 00:00"),
    QT_TRANSLATE_NOOP("CvelmoDlg", "Playback"),
};

bool made(const ControlTemplate& t) { return !t.hidden || t.id == IDC_REC_LABEL; }

QWidget* create_control(const ControlTemplate& t, QWidget* parent) {
  QString caption = WindowText::tr(t.caption);
  switch (t.kind) {
    case CONTROL_VIDEO_PANEL:
      return new VideoPanel(parent);
    case CONTROL_BUTTON: {
      auto* button = new QPushButton(caption, parent);
      button->setAutoDefault(true);  // Enter presses the focused button
      button->setDefault(false);
      return button;
    }
    case CONTROL_EDIT:
      return new QLineEdit(caption, parent);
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

}  // namespace

QWidget* WindowChildren::find(int32_t id) const {
  if (id == CONTROL_NO_ID) return nullptr;
  for (size_t i = 0; i < ids.size(); i++) {
    if (ids[i] == id) return widgets[i];
  }
  return nullptr;
}

WindowChildren window_children_create(QWidget* window, const DialogBaseUnits& base) {
  WindowChildren children;
  for (const ControlTemplate& t : main_children) {
    if (!made(t)) continue;
    QWidget* child = create_control(t, window);
    if (t.id != CONTROL_NO_ID) child->setObjectName(QString::number(t.id));
    // Each new child goes below the earlier ones, as the dialog manager
    // stacks them.
    child->lower();
    if (t.hidden) child->hide();
    children.widgets.push_back(child);
    children.rects.push_back(dialog_rect(t.rect, base));
    children.ids.push_back(t.id);
  }
  return children;
}
