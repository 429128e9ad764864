// The exported device commands over the library's default CommandChannel, and
// the settings actions and station set-up as the desktop program and
// velmo-cli call them without a channel of their own.
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "shell.h"
#include "station_setup.h"
#include "zudared.h"

// As a function-local static, the channel is built on its first use, so neither the exported
// functions nor command_socket can reach it before it exists, whatever the order of static
// initialisation.
CommandChannel& zudared_command_channel() {
  static CommandChannel channel;
  return channel;
}

// This is bound during static initialisation, and the call here builds the channel first.
const int& command_socket = zudared_command_channel().socket();

extern "C" {

// The channel's bool becomes the C API's 1 for success and 0 for failure; the same mapping holds
// for the RV_Send commands below.
int RV_InitSocket(void) { return zudared_command_channel().open(command_ip) ? 1 : 0; }

void RV_DeinitSocket(void) { zudared_command_channel().close(); }

int RV_SendSetSSID(const char* name) { return zudared_command_channel().set_ssid(name) ? 1 : 0; }

int RV_SendSetPassword(const char* password) { return zudared_command_channel().set_password(password) ? 1 : 0; }

int RV_SendClearPass(void) { return zudared_command_channel().clear_password() ? 1 : 0; }

int RV_SendReboot(void) { return zudared_command_channel().reboot() ? 1 : 0; }

int RV_SendSetResolution(int width, int height) {
  return zudared_command_channel().set_resolution(width, height) ? 1 : 0;
}

// The answer is parsed into a local list first, so nothing is allocated when the command fails.
// The list returned comes from malloc, so the C caller releases it with free.
ResolutionList* RV_SendGetResolution(void) {
  ResolutionList parsed;
  if (!zudared_command_channel().get_resolutions(&parsed)) return nullptr;
  auto* list = static_cast<ResolutionList*>(std::malloc(sizeof(ResolutionList)));
  // On an allocation failure the result is null, the same as a failed command, so a caller cannot
  // tell the two apart.
  if (list == nullptr) {
    LOG_ERROR("no memory for the resolution list\n");
    return nullptr;
  }
  *list = parsed;
  return list;
}

}  // extern "C"

// These overloads bind the settings actions, which take a channel, to the default channel, so
// callers without a channel share the one the RV_ commands use.
SettingsOutcome settings_set_name(const char* name) { return settings_set_name(zudared_command_channel(), name); }

SettingsOutcome settings_set_password(const char* password) {
  return settings_set_password(zudared_command_channel(), password);
}

SettingsOutcome settings_set_resolution(const char* width_text, const char* height_text) {
  return settings_set_resolution(zudared_command_channel(), width_text, height_text);
}

SettingsOutcome settings_clear_password() { return settings_clear_password(zudared_command_channel()); }

SettingsOutcome settings_reboot() { return settings_reboot(zudared_command_channel()); }

SettingsOutcome settings_list_resolutions() { return settings_list_resolutions(zudared_command_channel()); }

int send_station_params(const char* name, const char* password) {
  // One bounded copy: another thread may write the exported buffer.
  char address[sizeof video_ip] = {};
  // At most 31 bytes are copied into a zeroed 32-byte array, so the address is always terminated,
  // even if video_ip holds no terminator.
  std::memcpy(address, video_ip, sizeof address - 1);
  return send_station_params(address, name, password);
}
