// The outcomes of the camera's settings commands (settings_actions.h) in the
// user's language, for every front end: the settings dialog shows them in
// its message boxes, velmo-cli prints them. The catalogue's source texts are
// English and its Chinese translations are the camera viewer's own texts,
// which settings_actions gives; QtCore only.
#pragma once

#include <QString>

#include <string>

// `text` (a SettingsOutcome's text, or the list of resolutions) in the
// language of the installed translation; other texts as they are.
QString settings_outcome_text(const std::string& text);
