// The live preview as the main window drives it: one LiveView (live_view.h)
// for the program. Called on the user-interface thread only.
#pragma once

#include <cstdint>

class LiveView;

// The program's live view.
LiveView& app_live_view();

// Starts the preview of the camera at `address` (dotted IPv4 text), drawing
// into the X11 window `native_window` (0: nothing is drawn, photos and
// recordings still work). False, with nothing changed but the address
// buffers, when the stream library refuses to start (a preview exists
// already, or a receive thread could not be started) or the address does not
// fit its buffers.
bool app_preview_start(const char* address, uint64_t native_window);

// Ends the decode stage, stops the stream library and releases the display;
// harmless in every state.
void app_preview_stop();

// True while a preview runs (from a successful start to the stop).
bool app_preview_running();

// Asks for the next picture as a photo.
void app_preview_request_photo();
