/*
 * Shows a text to the user in a modal box with an OK button.
 */
#include "app_message.h"

#include <QMessageBox>

void app_message_box(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(APP_NAME), text, QMessageBox::Ok, owner);
  // Plain text, so any tags in the message show literally.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
