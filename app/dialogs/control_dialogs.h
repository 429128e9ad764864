// What the main window needs of the device control dialogs: its context menu
// entries "Settings…" (the settings command, 1003) and "Find cameras…", each
// with a keyboard shortcut, and the call its close path makes to stop a
// search still running.
#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

inline constexpr int CONTROL_SETTINGS_COMMAND = 1003;
// The entries' English texts, translated in the context "ControlDialogs".
inline constexpr const char* CONTROL_SETTINGS_ENTRY = QT_TRANSLATE_NOOP("ControlDialogs", "Settings…");
inline constexpr const char* CONTROL_SETTINGS_SHORTCUT = "Ctrl+,";
inline constexpr const char* CONTROL_FIND_ENTRY = QT_TRANSLATE_NOOP("ControlDialogs", "Find cameras…");
inline constexpr const char* CONTROL_FIND_SHORTCUT = "Ctrl+F";

struct ControlDialogHooks {
  // The camera Start uses (dotted IPv4 text): the one the settings dialog
  // talks to and the search marks.
  std::function<QString()> camera;
  // The address the user took in "Find cameras…" (dotted IPv4 text). The
  // window makes it the camera Start uses.
  std::function<void(const QString& address)> address_picked;
  // The network "Find cameras…" offers (A.B.C.0); empty: the host's own.
  QString search_base;
  // The live picture's size (empty: none), which the settings dialog's size
  // fields start from.
  std::function<QSize()> picture_size;
};

// Adds both entries to `menu` and their shortcuts to `window`, which owns the
// dialogs while they run.
void control_dialogs_add_menu_entries(QMenu* menu, QWidget* window, ControlDialogHooks hooks);

// The settings command: runs the settings dialog modally over `window`, its
// size fields set to `picture` (empty: 640 x 480).
void control_dialogs_run_settings(QWidget* window, const QString& camera, QSize picture = QSize());
// Runs "Find cameras…" modally over `window`.
void control_dialogs_run_find_cameras(QWidget* window, const ControlDialogHooks& hooks);

// Stops a search "Find cameras…" started and joins its threads; nothing
// happens without one. The main window calls it before it goes away.
void control_dialogs_stop_search();

// Whether `address` (surrounding blanks aside) is dotted IPv4 text of at
// most 31 characters, as a camera address is kept.
bool control_dialogs_address_valid(const QString& address);
