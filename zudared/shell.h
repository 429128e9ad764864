// The library's C shell: the exported RV_ functions and the address buffers
// (zudared.h) are thin functions over one default instance each, kept here:
// a Preview for the preview functions, a Recorder for the recording
// functions and a CommandChannel for the device commands. In-process clients
// that use the C API and need more than it offers (velmo-cli, tests,
// benchmarks) reach the same instances through these functions.
#pragma once

#include "command_channel.h"
#include "preview.h"
#include "recorder.h"
#include "settings_actions.h"

// The preview RV_StartPreview made, null while none exists.
Preview* zudared_preview();
// The default preview's oldest frame, waiting as FrameSource::wait_frame
// does; null at once while no preview exists. Like RV_GetVideoFrame, not to
// be called while another thread stops the preview.
StreamFrame* preview_wait_frame(int32_t timeout_ms);
// Wakes a waiting preview_wait_frame (any thread; for a consumer's stop).
void preview_wake();

// The recorder of RV_StartRecord and its companions.
Recorder& zudared_recorder();
// The channel of RV_InitSocket and the RV_Send commands.
CommandChannel& zudared_command_channel();
// Its socket, -1 while it is closed: a read-only view for checks.
extern const int& command_socket;

// The settings actions on the default channel.
SettingsOutcome settings_set_name(const char* name);
SettingsOutcome settings_set_password(const char* password);
SettingsOutcome settings_set_resolution(const char* width_text, const char* height_text);
SettingsOutcome settings_clear_password();
SettingsOutcome settings_reboot();
SettingsOutcome settings_list_resolutions();

// The station set-up (station_setup.h) of the camera at the address in
// video_ip (empty: the default address).
int send_station_params(const char* name, const char* password);
