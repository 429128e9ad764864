#include "cmd_dialog.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "control_message.h"
#include "dialog_font.h"
#include "dialog_units.h"
#include "settings_actions.h"
#include "settings_texts.h"
#include "zudared.h"

namespace {

constexpr DialogRect CMD_SIZE = {0, 0, 283, 159};

struct CmdControl {
  int id;
  bool edit;
  const char* text;         // an edit's initial text, a button's caption (English)
  const char* placeholder;  // an edit's placeholder (English)
  DialogRect rect;
};

// In tab order: the height field comes before the width field. The
// captions' Chinese translations are the settings_actions.h texts.
constexpr CmdControl CMD_CONTROLS[] = {
    {CMD_ID_NAME, true, "", QT_TRANSLATE_NOOP("cmd_Dialog", "Wi-Fi name"), {27, 29, 48, 14}},
    {CMD_ID_SET_NAME, false, QT_TRANSLATE_NOOP("cmd_Dialog", "Set name"), nullptr, {86, 29, 50, 14}},
    {CMD_ID_PASSWORD, true, "", QT_TRANSLATE_NOOP("cmd_Dialog", "Password"), {148, 29, 49, 14}},
    {CMD_ID_SET_PASSWORD, false, QT_TRANSLATE_NOOP("cmd_Dialog", "Set password"), nullptr, {205, 29, 50, 14}},
    {CMD_ID_HEIGHT, true, SETTINGS_DEFAULT_HEIGHT, QT_TRANSLATE_NOOP("cmd_Dialog", "Height"), {107, 74, 52, 14}},
    {CMD_ID_WIDTH, true, SETTINGS_DEFAULT_WIDTH, QT_TRANSLATE_NOOP("cmd_Dialog", "Width"), {33, 74, 55, 14}},
    {CMD_ID_SET_RESOLUTION, false, QT_TRANSLATE_NOOP("cmd_Dialog", "Set resolution"), nullptr, {182, 74, 68, 14}},
    {CMD_ID_CLEAR, false, QT_TRANSLATE_NOOP("cmd_Dialog", "No password"), nullptr, {29, 114, 50, 14}},
    {CMD_ID_REBOOT, false, QT_TRANSLATE_NOOP("cmd_Dialog", "Reboot"), nullptr, {201, 114, 50, 14}},
    {CMD_ID_LIST, false, QT_TRANSLATE_NOOP("cmd_Dialog", "Resolutions"), nullptr, {108, 114, 50, 14}},
};

QRect to_pixels(DialogRect units, DialogBaseUnits base) {
  DialogRect pixels = dialog_rect_to_pixels(units, base);
  return QRect(pixels.x, pixels.y, pixels.w, pixels.h);
}

void show_outcome(QWidget* owner, const SettingsOutcome& outcome) {
  control_message_box(owner, outcome.box, cmd_dialog_outcome_text(outcome.text));
}

}  // namespace

QString cmd_dialog_outcome_text(const std::string& text) { return settings_outcome_text(text); }

cmd_Dialog::cmd_Dialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("cmd_Dialog"));
  setWindowTitle(tr("Camera settings"));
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
      edit->setPlaceholderText(tr(c.placeholder));
      widget = edit;
      if (c.id == CMD_ID_NAME) name_ = edit;
      if (c.id == CMD_ID_PASSWORD) password_ = edit;
      if (c.id == CMD_ID_HEIGHT) height_ = edit;
      if (c.id == CMD_ID_WIDTH) width_ = edit;
    } else {
      auto* button = new QPushButton(tr(c.text), this);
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
