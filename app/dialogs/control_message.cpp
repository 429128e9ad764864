/*
 * Builds the control dialogs' modal boxes with the program's name as the title and a plain-text
 * body, so outcome texts are never read as rich text.
 */
#include "control_message.h"

#include <QPushButton>

#include "app_message.h"

void control_message_box(QWidget* owner, QMessageBox::Icon icon, const QString& text) {
  QMessageBox message(icon, QString::fromLatin1(APP_NAME), text, QMessageBox::Ok, owner);
  message.setTextFormat(Qt::PlainText);
  message.exec();
}

QMessageBox::Icon control_outcome_icon(int result) {
  // Only 1 counts as done; 0 and -1 both get the warning icon.
  return result == 1 ? QMessageBox::Information : QMessageBox::Warning;
}

bool control_confirm(QWidget* owner, const QString& text, const QString& action) {
  QMessageBox message(QMessageBox::Question, QString::fromLatin1(APP_NAME), text, QMessageBox::Cancel, owner);
  message.setTextFormat(Qt::PlainText);
  QPushButton* yes = message.addButton(action, QMessageBox::YesRole);
  message.setDefaultButton(QMessageBox::Cancel);
  message.exec();
  // Only pressing the added button makes this true. Esc and the close box give Cancel instead.
  return message.clickedButton() == yes;
}
