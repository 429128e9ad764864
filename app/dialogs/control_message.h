// The message boxes of the device control dialogs: the program's name as the
// title and the text; an outcome with one OK button (the information icon for
// what was done, the warning icon for a refusal or a failure), a question with
// a button that acts and one that does nothing.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Shows `text` modally over `owner` with `icon` and an OK button.
void control_message_box(QWidget* owner, QMessageBox::Icon icon, const QString& text);
// The icon of a settings command's outcome (settings_actions.h: 1 done, 0
// failed, -1 refused).
QMessageBox::Icon control_outcome_icon(int result);
// Asks before an action that cuts the camera off or changes it for good:
// true only when the user pressed `action` (Esc, the close box and "Cancel"
// do nothing). "Cancel" has the focus.
bool control_confirm(QWidget* owner, const QString& text, const QString& action);
