/*
 * A fixed table of the child controls, each with its id, kind, caption, rectangle and starting
 * visibility, plus a linear lookup from a control id to its place in the table.
 */
#include "main_template.h"

// Entries marked true start hidden. All three group boxes carry CONTROL_NO_ID, so none of them can
// be found by id.
const std::array<ControlTemplate, MAIN_CHILD_COUNT> main_children = {{
    {IDC_VIDEO_PANEL, CONTROL_VIDEO_PANEL, "", {0, 0, 368, 261}, false},
    {IDC_START, CONTROL_BUTTON, "Start", {389, 26, 50, 14}, false},
    {IDC_STOP, CONTROL_BUTTON, "Stop", {389, 54, 50, 14}, false},
    {IDC_SETTINGS, CONTROL_BUTTON, "设置", {406, 126, 50, 14}, true},
    {IDC_TAKE_PHOTO, CONTROL_BUTTON, "Take Photo", {389, 82, 50, 14}, false},
    {IDC_SEARCH, CONTROL_BUTTON, "Search", {391, 188, 50, 14}, true},
    {IDC_STA_SSID, CONTROL_EDIT, "", {369, 196, 72, 14}, true},
    {IDC_STA_PASSWORD, CONTROL_EDIT, "", {369, 214, 72, 14}, true},
    {IDC_STA_PARAMS, CONTROL_BUTTON, "set sta params", {378, 223, 72, 14}, true},
    {IDC_STOP_SEARCH, CONTROL_BUTTON, "Stop Search", {389, 193, 50, 14}, true},
    {IDC_ADDRESS, CONTROL_EDIT, "", {368, 206, 71, 14}, true},
    {CONTROL_NO_ID, CONTROL_GROUP_BOX, "Camera", {375, 0, 76, 170}, false},
    {CONTROL_NO_ID, CONTROL_GROUP_BOX, "STA", {365, 185, 68, 61}, true},
    {CONTROL_NO_ID, CONTROL_GROUP_BOX, "IP", {369, 206, 83, 43}, true},
    {IDC_RECORD, CONTROL_BUTTON, "Record", {389, 110, 50, 14}, false},
    {IDC_REC_LABEL, CONTROL_LABEL, "REC: 00:00", {393, 9, 44, 8}, true},
    {IDC_PLAYBACK, CONTROL_BUTTON, "Playback", {389, 138, 50, 14}, false},
}};

int main_child_index(int32_t id) {
  // CONTROL_NO_ID is rejected first, because a scan would otherwise return the first group box.
  if (id == CONTROL_NO_ID) return -1;
  // A linear scan in which the first matching id wins: IDC_STOP gives 2, and an unknown id gives
  // -1.
  for (std::size_t i = 0; i < main_children.size(); i++) {
    if (main_children[i].id == id) return int(i);
  }
  return -1;
}
