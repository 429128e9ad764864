// The live preview as the main window drives it: the stream library, the
// decoder and the decode thread, started and ended in the order the worker
// threads rely on. Called on the user-interface thread only.
//
// Start: the address into video_ip and command_ip, RV_StartPreview, the
// decoder, decode_running = 1, the decode thread.
// Stop:  decode_running = 0 and the decode thread joined before
// RV_StopPreview frees what the thread reads; the decoder and the display
// released after that.
#pragma once

#include <cstdint>

// Starts the preview of the camera at `address` (dotted IPv4 text), drawing
// into the X11 window `native_window` (0: nothing is drawn, photos and
// recordings still work). False, with nothing changed but the address
// buffers, when the stream library refuses to start (a preview exists
// already, or a receive thread could not be started) or the address does not
// fit its buffers.
bool app_preview_start(const char* address, uint64_t native_window);

// Ends the decode thread, stops the stream library and releases the decoder
// and the display; harmless in every state.
void app_preview_stop();

// True while a decode thread exists (from a successful start to the stop).
bool app_preview_running();

// Asks the decode thread to save the next picture it handles as a photo.
void app_preview_request_photo();
