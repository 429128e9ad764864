// What the settings dialog's buttons do, without the dialog: each action
// checks its input, runs one command on the given command channel and gives
// the text of the message box to show and which kind of box shows it. The
// dialog (and the command-line client) only show the outcome.
#pragma once

#include <cstddef>
#include <string>

#include "command_channel.h"
#include "zudared.h"

enum SettingsBox : unsigned char {
  SETTINGS_BOX_DIALOG,  // owned by the settings dialog, no icon
  SETTINGS_BOX_APP,     // the application's box, with the warning icon
};

struct SettingsOutcome {
  int result;       // the command's result: 1 done, 0 failed; -1 input refused, nothing sent
  SettingsBox box;
  std::string text;  // the message to show
};

// Texts of the dialog's controls and messages.
inline constexpr const char* SETTINGS_CAPTION = "Command";
inline constexpr const char* SETTINGS_DEFAULT_WIDTH = "640";
inline constexpr const char* SETTINGS_DEFAULT_HEIGHT = "480";
inline constexpr const char* SETTINGS_BUTTON_SSID = "修改WIFI名";
inline constexpr const char* SETTINGS_BUTTON_PASSWORD = "修改密码";
inline constexpr const char* SETTINGS_BUTTON_RESOLUTION = "修改分辨率";
inline constexpr const char* SETTINGS_BUTTON_CLEAR = "密码清除";
inline constexpr const char* SETTINGS_BUTTON_REBOOT = "重启设备";
inline constexpr const char* SETTINGS_BUTTON_LIST = "获取分辨率";

inline constexpr const char* SETTINGS_TEXT_BAD_NAME = "错误的WIFI名，请重新输入";
inline constexpr const char* SETTINGS_TEXT_NAME_OK = "设置名称成功！";
inline constexpr const char* SETTINGS_TEXT_BAD_PASSWORD = "错误的密码，请重新输入。";
inline constexpr const char* SETTINGS_TEXT_PASSWORD_OK = "设置密码成功！";
inline constexpr const char* SETTINGS_TEXT_FAILED = "设置失败！";
inline constexpr const char* SETTINGS_TEXT_DONE = "设置成功！";
inline constexpr const char* SETTINGS_TEXT_BAD_RESOLUTION = "错误的分辨率";
inline constexpr const char* SETTINGS_TEXT_RESOLUTION_OK = "修改成功";
inline constexpr const char* SETTINGS_TEXT_RESOLUTION_FAILED = "修改失败";
inline constexpr const char* SETTINGS_TEXT_LIST_FAILED = "获取失败，请重试！";
inline constexpr const char* SETTINGS_TEXT_LIST_HEADING = "支持的分辨率如下：\n";

// The shortest name and password the dialog sends, in bytes.
inline constexpr size_t SETTINGS_NAME_MIN = 4;
inline constexpr size_t SETTINGS_PASSWORD_MIN = 8;

// Button "修改WIFI名": a name shorter than 4 bytes is refused, else sent.
SettingsOutcome settings_set_name(CommandChannel& channel, const char* name);
// Button "修改密码": a password shorter than 8 bytes is refused, else sent.
SettingsOutcome settings_set_password(CommandChannel& channel, const char* password);
// Button "修改分辨率": both texts read as decimal numbers; either below 1 is
// refused, else the width is sent first.
SettingsOutcome settings_set_resolution(CommandChannel& channel, const char* width_text, const char* height_text);
// Buttons "密码清除" and "重启设备", no confirmation asked.
SettingsOutcome settings_clear_password(CommandChannel& channel);
SettingsOutcome settings_reboot(CommandChannel& channel);
// Button "获取分辨率": the list as text, or the failure text.
SettingsOutcome settings_list_resolutions(CommandChannel& channel);

// A field's number as the C library's atoi reads it (leading blanks, an
// optional sign, digits; 0 when the text does not start with a number),
// clamped to the int range instead of overflowing.
int settings_number(const char* text);

// The list's text: the heading, then "%d：%4d X %d\t@%2d\n" per entry from 0.
std::string settings_resolution_text(const ResolutionList* list);
