/*
 * Builds the camera settings dialog from a table of controls whose places are given in dialog
 * units and converted to pixels through the dialog font's base units, then runs one settings
 * command per button over the dialog's own command channel. The channel opens in showEvent and is
 * released by done or by the destructor, and channel_open_ makes sure the close happens once. Each
 * handler checks its fields first and refuses with the rule in a warning box; only then does it
 * pass the channel to a settings_actions call and show the outcome with its icon. The fields are
 * reset on every opening.
 */
#include "cmd_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QPushButton>
#include <QShowEvent>

#include "control_message.h"
#include "dialog_font.h"
#include "dialog_units.h"
#include "settings_actions.h"
#include "settings_texts.h"
#include "zudared.h"

namespace {

// The largest size each way the resolution command takes.
constexpr int SIZE_MAX_PIXELS = 65535;
// The longest name and password the camera's fields hold, in bytes.
constexpr int TEXT_MAX_BYTES = 32;

// The dialog's fixed size in dialog units. It is converted with the same base units as the
// controls, so the frame and its contents scale together with the font.
constexpr DialogRect CMD_SIZE = {0, 0, 283, 159};

// One row of the control table. When edit is true the row is a line edit with a label, and
// placeholder is also the label's text. When it is false the row is a push button, text is its
// caption and placeholder is null.
struct CmdControl {
  int id;
  bool edit;
  const char* text;         // an edit's initial text, a button's caption (English)
  const char* placeholder;  // an edit's placeholder and its label (English)
  DialogRect rect;
};
// A label stands above its field; the toggle below the password.
constexpr int LABEL_HEIGHT = 9;
// Given in dialog units in the password field's column. The field runs from y 29 to 43, so the
// toggle starts just below it at 45.
constexpr DialogRect SHOW_PASSWORD_RECT = {148, 45, 60, 10};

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

// Converts through the font's base units. Called with a rectangle that has only a height, it also
// gives the label height in pixels.
QRect to_pixels(DialogRect units, DialogBaseUnits base) {
  DialogRect pixels = dialog_rect_to_pixels(units, base);
  return QRect(pixels.x, pixels.y, pixels.w, pixels.h);
}

// The icon follows the command's result and the text is the outcome in the user's language.
void show_outcome(QWidget* owner, const SettingsOutcome& outcome) {
  control_message_box(owner, control_outcome_icon(outcome.result), cmd_dialog_outcome_text(outcome.text));
}

// A refusal: the text the command gives, and on its own line the rule.
void show_refusal(QWidget* owner, const char* text, const QString& rule) {
  // Always the warning icon, because the command was never sent. The box shows plain text, so the
  // newline puts the rule on a line of its own.
  control_message_box(owner, QMessageBox::Warning, cmd_dialog_outcome_text(text) + QLatin1Char('\n') + rule);
}

// A size field's number: digits only, 1 to 65535; 0 otherwise.
int size_field(const QString& text) {
  // Five characters at most keeps toInt well inside int before the range test. For example "720"
  // gives 720, while "", "0", "70000", "+5" and " 5" all give 0.
  bool digits = !text.isEmpty() && text.size() <= 5;
  for (QChar c : text) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
  int value = digits ? text.toInt() : 0;
  return value >= 1 && value <= SIZE_MAX_PIXELS ? value : 0;
}

}  // namespace

// The refusals use this same translation for their first line.
QString cmd_dialog_outcome_text(const std::string& text) { return settings_outcome_text(text); }

// The address is kept trimmed as Latin-1 bytes, which is the form channel_.open takes in
// showEvent. Nothing is opened here.
cmd_Dialog::cmd_Dialog(QWidget* parent, const QString& camera, QSize picture)
    : QDialog(parent), camera_(camera.trimmed().toLatin1()), picture_(picture) {
  setObjectName(QStringLiteral("cmd_Dialog"));
  setWindowTitle(tr("Camera settings"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // This font sets both the controls' text and the base units that every rectangle is converted
  // with.
  QFont font = dialog_font();
  setFont(font);
  DialogBaseUnits base = dialog_font_base_units(font);

  // Created in tab order, which is also the focus chain.
  QWidget* previous = nullptr;
  for (const CmdControl& c : CMD_CONTROLS) {
    QWidget* widget;
    if (c.edit) {
      // The edit starts from the table's text: empty for the name and password, the default size
      // for width and height. showEvent replaces these texts on each opening.
      auto* edit = new QLineEdit(QString::fromUtf8(c.text), this);
      edit->setPlaceholderText(tr(c.placeholder));
      widget = edit;
      auto* label = new QLabel(tr(c.placeholder), this);
      label->setObjectName(QStringLiteral("label_%1").arg(c.id));
      label->setBuddy(edit);
      QRect field = to_pixels(c.rect, base);
      // The label's height in pixels is LABEL_HEIGHT dialog units. The label sits that high plus
      // one pixel above its field, and it is 20 pixels wider than the field.
      int label_height = to_pixels({0, 0, 1, LABEL_HEIGHT}, base).height();
      label->setGeometry(field.x(), field.y() - label_height - 1, field.width() + 20, label_height);
      if (c.id == CMD_ID_WIDTH || c.id == CMD_ID_HEIGHT) {
        // The validator lets through zero to five digits while typing. size_field still checks the
        // range, because an empty or zero field passes the validator.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), edit));
      }
      // Keeps the edits that the handlers and showEvent read. Each of these ids occurs in exactly
      // one row of the table.
      if (c.id == CMD_ID_NAME) name_ = edit;
      if (c.id == CMD_ID_PASSWORD) password_ = edit;
      if (c.id == CMD_ID_HEIGHT) height_ = edit;
      if (c.id == CMD_ID_WIDTH) width_ = edit;
    } else {
      auto* button = new QPushButton(tr(c.text), this);
      widget = button;
      // The handler is chosen by id. Any button id not listed here falls to on_list, which in the
      // table is CMD_ID_LIST.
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
    // The id's number becomes the object name, so a control can be found by its id.
    widget->setObjectName(QString::number(c.id));
    widget->setGeometry(to_pixels(c.rect, base));
    widget->setFocusPolicy(Qt::StrongFocus);
    // Chaining each control after the previous one makes the table's order the focus order.
    if (previous != nullptr) setTabOrder(previous, widget);
    previous = widget;
    // The toggle is created right after the password field so that it sits next to the field in
    // the focus chain.
    if (c.id == CMD_ID_PASSWORD) {
      // Masked; the toggle comes next in the tab order.
      password_->setEchoMode(QLineEdit::Password);
      show_password_ = new QCheckBox(tr("Show"), this);
      show_password_->setObjectName(QString::fromLatin1(CMD_SHOW_PASSWORD));
      show_password_->setGeometry(to_pixels(SHOW_PASSWORD_RECT, base));
      // Only the echo mode changes; the password's text is left as it is.
      connect(show_password_, &QCheckBox::toggled, this, [this](bool shown) {
        password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
      });
      setTabOrder(widget, show_password_);
      previous = show_password_;
    }
  }
  // Fixed, because every control has an absolute place.
  setFixedSize(to_pixels(CMD_SIZE, base).size());
}

// Closes the channel only if a showing left it open. release_channel does nothing otherwise, so
// done followed by destruction closes the channel once.
cmd_Dialog::~cmd_Dialog() { release_channel(); }

void cmd_Dialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A second show event while the channel is open keeps both the fields and the channel as they
  // are.
  if (channel_open_) return;
  // Each opening starts from the initial texts and opens the channel afresh;
  // a channel that fails to open is not shown: every command then fails.
  name_->clear();
  password_->clear();
  show_password_->setChecked(false);
  // The live size is used only when both sides are positive; otherwise the fields get the
  // defaults.
  bool live = picture_.width() > 0 && picture_.height() > 0;
  width_->setText(live ? QString::number(picture_.width()) : QString::fromUtf8(SETTINGS_DEFAULT_WIDTH));
  height_->setText(live ? QString::number(picture_.height()) : QString::fromUtf8(SETTINGS_DEFAULT_HEIGHT));
  // Opened to the address given at construction, so every command in this showing goes to that
  // camera.
  channel_.open(camera_.constData());
  // Set whatever open did, so that the next done or the destructor calls close exactly once.
  channel_open_ = true;
  // Focus goes to the name field, the first control in the table.
  name_->setFocus(Qt::OtherFocusReason);
}

void cmd_Dialog::keyPressEvent(QKeyEvent* event) {
  // Enter closes the dialog with the OK result unless a button has the focus,
  // which it then presses.
  bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Only a bare Enter is caught here. Shift+Enter and other keys go on to QDialog's own handling.
  if (enter && event->modifiers() == Qt::NoModifier && qobject_cast<QPushButton*>(focusWidget()) == nullptr) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Accept, reject and the close box all end in done. The channel is released before the dialog
// hides, and the next showEvent opens it again.
void cmd_Dialog::done(int result) {
  release_channel();
  QDialog::done(result);
}

void cmd_Dialog::release_channel() {
  // The flag is cleared before close, so a second call does nothing.
  if (!channel_open_) return;
  channel_open_ = false;
  channel_.close();
}

void cmd_Dialog::on_set_name() {
  // The length is counted in UTF-8 bytes, not characters: eleven two-byte characters make 22
  // bytes.
  QByteArray name = name_->text().toUtf8();
  // Too long a name is refused here with the rule, before the command would
  // refuse it without one.
  if (name.size() < int(SETTINGS_NAME_MIN) || name.size() > int(TEXT_MAX_BYTES)) {
    show_refusal(this, SETTINGS_TEXT_BAD_NAME, tr("A Wi-Fi name has %1 to %2 bytes.").arg(SETTINGS_NAME_MIN).arg(TEXT_MAX_BYTES));
    return;
  }
  // name lives to the end of the function, so its data stays valid through the call.
  show_outcome(this, settings_set_name(channel_, name.constData()));
}

void cmd_Dialog::on_set_password() {
  // The same byte rule as the name, with SETTINGS_PASSWORD_MIN as the lower bound. Removing the
  // password is the separate No password button.
  QByteArray password = password_->text().toUtf8();
  if (password.size() < int(SETTINGS_PASSWORD_MIN) || password.size() > int(TEXT_MAX_BYTES)) {
    show_refusal(this, SETTINGS_TEXT_BAD_PASSWORD,
                 tr("A Wi-Fi password has %1 to %2 bytes.").arg(SETTINGS_PASSWORD_MIN).arg(TEXT_MAX_BYTES));
    return;
  }
  show_outcome(this, settings_set_password(channel_, password.constData()));
}

void cmd_Dialog::on_set_resolution() {
  // Both fields are parsed before either is tested, so one refusal covers a bad width, a bad
  // height or both. For example, 1280 by 0 is refused.
  int width = size_field(width_->text()), height = size_field(height_->text());
  if (width == 0 || height == 0) {
    show_refusal(this, SETTINGS_TEXT_BAD_RESOLUTION,
                 tr("Width and height are whole numbers from 1 to %1.").arg(SIZE_MAX_PIXELS));
    return;
  }
  // The command takes the sizes as decimal text. Formatting the number again drops leading zeros,
  // so "0720" is sent as "720".
  QByteArray w = QByteArray::number(width), h = QByteArray::number(height);
  show_outcome(this, settings_set_resolution(channel_, w.constData(), h.constData()));
}

void cmd_Dialog::on_clear() {
  // The command is sent only when the action button itself was pressed. Cancel, Esc and the close
  // box leave the camera untouched.
  if (!control_confirm(this,
                       tr("Clear the camera's Wi-Fi password? Its network is then open to anyone in reach."),
                       tr("Clear the password"))) {
    return;
  }
  show_outcome(this, settings_clear_password(channel_));
}

void cmd_Dialog::on_reboot() {
  // Asks first in the same way as clearing the password.
  if (!control_confirm(this, tr("Reboot the camera? Its picture and its settings are away until it is back."),
                       tr("Reboot"))) {
    return;
  }
  show_outcome(this, settings_reboot(channel_));
}

// Needs no input, so the command runs at once and its outcome is shown as it comes.
void cmd_Dialog::on_list() { show_outcome(this, settings_list_resolutions(channel_)); }
