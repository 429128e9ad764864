// The main window's actions: the keys of the whole window (Space Take Photo,
// R Record / Stop Record, Ctrl+O Playback) and its context menu, in this
// order: the camera's settings and Find cameras…; the picture full screen
// (F11), keep the aspect (A), the link health (I), the media folder, Export
// for sharing… (Ctrl+E); New window (Ctrl+N); the list of keys; About. The window connects them to what they do.
#pragma once

#include "control_dialogs.h"

class QAction;
class QMenu;
class QWidget;

// The command id of the About entry; system commands 16 to 31 open it.
inline constexpr unsigned SYSCMD_ABOUT = 0x0010;

struct WindowActions {
  QAction* take_photo;
  QAction* record;
  QAction* playback;
  QAction* fullscreen;   // checkable
  QAction* keep_aspect;  // checkable
  QAction* link_health;  // checkable
  QAction* media_folder;
  QAction* export_share;
  QAction* new_window;
  QAction* shortcuts;
  QAction* about;  // its data is SYSCMD_ABOUT
};

// Creates the actions on `window` (their keys work whichever button has the
// focus) and fills `menu` with them and the control dialogs' entries.
WindowActions window_actions_create(QWidget* window, QMenu* menu, const ControlDialogHooks& hooks);

// The list of keys, in a box over `parent`.
void window_actions_show_shortcuts(QWidget* parent);
