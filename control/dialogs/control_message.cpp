/*
 * Qt helpers for the settings dialog: a modal message box, the dialog font and its base units.
 */
#include "control_message.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>

#include "app_message.h"

void control_message_box(QWidget* owner, SettingsBox box, const QString& text) {
  // Application boxes get the warning icon. Every box is titled APP_NAME and blocks until OK is
  // pressed.
  QMessageBox::Icon icon = box == SETTINGS_BOX_APP ? QMessageBox::Warning : QMessageBox::NoIcon;
  QMessageBox message(icon, QString::fromLatin1(APP_NAME), text, QMessageBox::Ok, owner);
  message.setTextFormat(Qt::PlainText);
  message.exec();
}

QFont control_dialog_font() {
  QFont font = QApplication::font();
  font.setPointSize(9);
  return font;
}

DialogBaseUnits control_dialog_base_units(const QFont& font) {
  QFontMetrics metrics(font);
  int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return dialog_base_units(letters, metrics.height());
}
