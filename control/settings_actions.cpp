/*
 * Each action checks its text fields, calls one CommandChannel method and turns the bool it
 * returns into a SettingsOutcome. Refused input gives -1 in the application's box without touching
 * the channel. The resolution list is formatted in a fixed 512-byte area.
 */
#include "settings_actions.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The list text is composed in an area of this size, which holds the heading
// and 16 lines of the largest values.
constexpr size_t LIST_TEXT_AREA = 512;

// Null counts as 0 bytes, so a null name or password is refused as too short.
size_t byte_length(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

// On failure the success text is replaced by the shared failure text; both results go to the
// dialog's box.
SettingsOutcome done_or_failed(bool done, const char* text) {
  return SettingsOutcome{done ? 1 : 0, SETTINGS_BOX_DIALOG, done ? text : SETTINGS_TEXT_FAILED};
}

}  // namespace

SettingsOutcome settings_set_name(CommandChannel& channel, const char* name) {
  if (byte_length(name) < SETTINGS_NAME_MIN) return SettingsOutcome{-1, SETTINGS_BOX_APP, SETTINGS_TEXT_BAD_NAME};
  return done_or_failed(channel.set_ssid(name), SETTINGS_TEXT_NAME_OK);
}

SettingsOutcome settings_set_password(CommandChannel& channel, const char* password) {
  if (byte_length(password) < SETTINGS_PASSWORD_MIN) {
    return SettingsOutcome{-1, SETTINGS_BOX_APP, SETTINGS_TEXT_BAD_PASSWORD};
  }
  return done_or_failed(channel.set_password(password), SETTINGS_TEXT_PASSWORD_OK);
}

SettingsOutcome settings_set_resolution(CommandChannel& channel, const char* width_text, const char* height_text) {
  // "640x" reads as 640, and "abc" reads as 0, which the check below refuses.
  int width = settings_number(width_text);
  int height = settings_number(height_text);
  if (width < 1 || height < 1) return SettingsOutcome{-1, SETTINGS_BOX_APP, SETTINGS_TEXT_BAD_RESOLUTION};
  // Unlike the other set actions, both results of a resolution change go to the application's box.
  int result = channel.set_resolution(width, height) ? 1 : 0;
  return SettingsOutcome{result, SETTINGS_BOX_APP,
                         result == 1 ? SETTINGS_TEXT_RESOLUTION_OK : SETTINGS_TEXT_RESOLUTION_FAILED};
}

SettingsOutcome settings_clear_password(CommandChannel& channel) {
  return done_or_failed(channel.clear_password(), SETTINGS_TEXT_DONE);
}

SettingsOutcome settings_reboot(CommandChannel& channel) { return done_or_failed(channel.reboot(), SETTINGS_TEXT_DONE); }

SettingsOutcome settings_list_resolutions(CommandChannel& channel) {
  ResolutionList list;
  if (!channel.get_resolutions(&list)) return SettingsOutcome{0, SETTINGS_BOX_DIALOG, SETTINGS_TEXT_LIST_FAILED};
  return SettingsOutcome{1, SETTINGS_BOX_DIALOG, settings_resolution_text(&list)};
}

int settings_number(const char* text) {
  if (text == nullptr) return 0;
  // strtol skips the same blanks and reads the same sign and digits as atoi,
  // but saturates where atoi's result would be undefined.
  long value = std::strtol(text, nullptr, 10);
  // Where long is 64 bits, "99999999999" is read whole and clamped here to INT_MAX.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

std::string settings_resolution_text(const ResolutionList* list) {
  char area[LIST_TEXT_AREA];
  size_t used = size_t(std::snprintf(area, sizeof area, "%s", SETTINGS_TEXT_LIST_HEADING));
  int count = list->count < 16 ? list->count : 16;
  // snprintf returns the length it wanted, so `used` can run past the area on truncation. The loop
  // then stops, and the final length is clamped to 511, the bytes snprintf kept.
  for (int k = 0; k < count && used < sizeof area; k++) {
    const ResolutionEntry& e = list->entries[k];
    int n = std::snprintf(area + used, sizeof area - used, "%d：%4d X %d\t@%2d\n", k, e.width, e.height, e.fps);
    if (n < 0) break;
    used += size_t(n);
  }
  return std::string(area, used < sizeof area ? used : sizeof area - 1);
}
