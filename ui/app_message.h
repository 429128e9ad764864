// Messages to the user: a modal box owned by a window, with the program's
// name as its title, the text, no icon and one OK button.
#pragma once

#include <QString>

class QWidget;

// The program's name, the title of its message boxes.
inline constexpr const char* APP_NAME = "velmo";

void app_message_box(QWidget* owner, const QString& text);
