// The main window's template: caption, size and its seventeen children in
// creation order, which is also the tab order and the order the layout walks.
// Positions are in dialog units (dialog_units.h). Texts are UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dialog_units.h"

enum ControlKind : uint8_t {
  CONTROL_VIDEO_PANEL,  // the black panel the live picture is drawn into
  CONTROL_BUTTON,       // a plain push button
  CONTROL_EDIT,         // a one-line edit field with a border
  CONTROL_GROUP_BOX,
  CONTROL_LABEL,        // left-aligned static text
};

struct ControlTemplate {
  int32_t id;  // CONTROL_NO_ID for the group boxes
  ControlKind kind;
  const char* caption;
  DialogRect rect;  // dialog units
  bool hidden;      // created without being shown
};

inline constexpr int32_t CONTROL_NO_ID = -1;

// Control ids.
inline constexpr int32_t IDC_VIDEO_PANEL = 1000;
inline constexpr int32_t IDC_START = 1001;
inline constexpr int32_t IDC_STOP = 1002;
inline constexpr int32_t IDC_SETTINGS = 1003;
inline constexpr int32_t IDC_TAKE_PHOTO = 1004;
inline constexpr int32_t IDC_SEARCH = 1006;
inline constexpr int32_t IDC_STA_PARAMS = 1008;
inline constexpr int32_t IDC_STOP_SEARCH = 1010;
inline constexpr int32_t IDC_RECORD = 1012;
inline constexpr int32_t IDC_PLAYBACK = 1014;
inline constexpr int32_t IDC_REC_LABEL = 1016;
inline constexpr int32_t IDC_STA_SSID = 1020;
inline constexpr int32_t IDC_STA_PASSWORD = 1021;
inline constexpr int32_t IDC_ADDRESS = 1022;
// Commands that reach the window without a control: Enter and Esc/close.
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;

inline constexpr const char* MAIN_CAPTION = "Vantel";
inline constexpr DialogRect MAIN_RECT = {0, 0, 456, 261};

inline constexpr std::size_t MAIN_CHILD_COUNT = 17;
extern const std::array<ControlTemplate, MAIN_CHILD_COUNT> main_children;

// The index of control `id` in main_children, or -1.
int main_child_index(int32_t id);
