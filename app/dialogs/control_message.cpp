#include "control_message.h"

#include <QApplication>
#include <QMessageBox>

#include "app_message.h"

void control_message_box(QWidget* owner, SettingsBox box, const QString& text) {
  QMessageBox::Icon icon = box == SETTINGS_BOX_APP ? QMessageBox::Warning : QMessageBox::NoIcon;
  QMessageBox message(icon, QString::fromLatin1(APP_NAME), text, QMessageBox::Ok, owner);
  message.setTextFormat(Qt::PlainText);
  message.exec();
}

