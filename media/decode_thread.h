// The decode thread: takes the running preview's frames out of its queue in
// arrival order and sends each down one of two paths, chosen by the frame's
// format code: the compressed path (Motion JPEG: photo, recorder, decoder,
// display; decoder.h) or the raw path (format 4, a 320 x 240 YUYV picture:
// display and photo).
//
// The desktop program drives it from its user-interface thread:
//   Start: RV_StartPreview(); decoder_init(); decode_running = 1;
//          thread = std::thread(decode_thread_proc, DecodeTarget{panel_xid});
//   Stop:  decode_running = 0; thread.join(); RV_StopPreview();
//          decoder_deinit(); sdl_display_deinit(); video_width = 0;
// The thread releases the display's renderer and texture itself as it ends,
// so the sdl_display_deinit of Stop finds nothing left to release.
//
// The values below are shared between the user-interface thread and the
// decode thread without a lock: each is one relaxed load or store, and a value
// seen one frame late does no harm.
#pragma once

#include <atomic>
#include <cstdint>

// What the decode thread draws into.
struct DecodeTarget {
  // The X11 window id (XID) of the video panel, the desktop program's
  // winId(); 0 when there is none: then nothing is drawn, while photos and
  // recordings go on.
  uint64_t native_window;
};

// 1 while the decode thread is to keep running.
extern std::atomic<uint8_t> decode_running;
// The stream's size as the decode thread last saw it (Record reads them).
extern std::atomic<int32_t> video_width;
extern std::atomic<int32_t> video_height;
// Set to 1 by Take Photo; the decode thread saves the next picture it handles
// and clears it.
extern std::atomic<uint8_t> photo_request;
// 1 while the main window records: every compressed frame goes to the recorder.
extern std::atomic<uint8_t> recording;
// The size of the last picture decoded on the compressed path; outlives Stop.
extern std::atomic<int32_t> last_decoded_width;
extern std::atomic<int32_t> last_decoded_height;
// For measurements (bench/): the index of the frame the thread took from the
// queue last, stored as it takes it. Nothing here reads it.
extern std::atomic<uint32_t> taken_frame_index;

// The thread routine: loops while decode_running is 1, polling the queue every
// 5 ms while it is empty and handling frames back to back while it is not.
// Returns 0.
int decode_thread_proc(DecodeTarget target);

// The raw path for one frame: `length` bytes of YUYV; a frame shorter than
// one picture is not converted. The picture is compressed to JPEG (logged),
// which serves a pending photo request, and drawn through an RGB24 texture.
void show_raw_frame(const DecodeTarget& target, const uint8_t* bytes, int32_t length);
