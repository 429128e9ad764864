/*
 * Puts the text of a settings command's outcome into the installed language by matching it against
 * the library's known texts. An exact match is replaced by its English source text, which the
 * catalogue then translates. A text that begins with the resolution-list heading is rebuilt with a
 * translated heading and translated separators. Any other text passes through unchanged.
 */
#include "settings_texts.h"

#include <QCoreApplication>

#include "settings_actions.h"

namespace {

// The catalogue's context: the settings dialog's, whose texts these are.
constexpr const char* CONTEXT = "cmd_Dialog";

// The outcomes' texts (settings_actions.h, the Chinese translations) and
// their English source texts.
struct OutcomeText {
  const char* library;
  const char* english;
};
// Each library text is paired with the English source that the catalogue is keyed on; on equal
// library texts, the first entry wins.
constexpr OutcomeText OUTCOME_TEXTS[] = {
    {SETTINGS_TEXT_BAD_NAME, QT_TRANSLATE_NOOP("cmd_Dialog", "Wrong Wi-Fi name, please enter it again")},
    {SETTINGS_TEXT_NAME_OK, QT_TRANSLATE_NOOP("cmd_Dialog", "The Wi-Fi name is set!")},
    {SETTINGS_TEXT_BAD_PASSWORD, QT_TRANSLATE_NOOP("cmd_Dialog", "Wrong password, please enter it again.")},
    {SETTINGS_TEXT_PASSWORD_OK, QT_TRANSLATE_NOOP("cmd_Dialog", "The password is set!")},
    {SETTINGS_TEXT_FAILED, QT_TRANSLATE_NOOP("cmd_Dialog", "Setting failed!")},
    {SETTINGS_TEXT_DONE, QT_TRANSLATE_NOOP("cmd_Dialog", "Done!")},
    {SETTINGS_TEXT_BAD_RESOLUTION, QT_TRANSLATE_NOOP("cmd_Dialog", "Wrong resolution")},
    {SETTINGS_TEXT_RESOLUTION_OK, QT_TRANSLATE_NOOP("cmd_Dialog", "Resolution changed")},
    {SETTINGS_TEXT_RESOLUTION_FAILED, QT_TRANSLATE_NOOP("cmd_Dialog", "Changing the resolution failed")},
    {SETTINGS_TEXT_LIST_FAILED, QT_TRANSLATE_NOOP("cmd_Dialog", "Getting the list failed, please try again!")},
};

}  // namespace

QString settings_outcome_text(const std::string& text) {
  for (const OutcomeText& t : OUTCOME_TEXTS) {
    // The whole string must match exactly. QT_TRANSLATE_NOOP only marks the English text for
    // extraction, so the lookup in the catalogue happens here, at run time.
    if (text == t.library) return QCoreApplication::translate(CONTEXT, t.english);
  }
  // The list of resolutions: its heading, and the full-width colon after
  // each line's number.
  std::string heading = SETTINGS_TEXT_LIST_HEADING;
  // compare returns zero only when the text begins with the whole heading; a text shorter than the
  // heading never matches.
  if (text.compare(0, heading.size(), heading) == 0) {
    QString lines = QString::fromStdString(text.substr(heading.size()));
    // Each full-width colon after a line's number becomes the translated separator, which is ": "
    // in English.
    lines.replace(QStringLiteral("："),
                  QCoreApplication::translate("cmd_Dialog", ": ", "after the number of a resolution in the list"));
    return QCoreApplication::translate("cmd_Dialog", "Supported resolutions:\n") + lines;
  }
  return QString::fromStdString(text);
}
