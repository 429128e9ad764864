// The message boxes of the device control dialogs: the program's name as the
// title, the text and one OK button. The dialog's own box has no icon; the
// application's box adds the warning icon.
#pragma once

#include <QString>

#include "settings_actions.h"

class QWidget;

// Shows `text` modally over `owner` in the box of kind `box`.
void control_message_box(QWidget* owner, SettingsBox box, const QString& text);

