// The recorder: the one program-wide recording of the live stream into an AVI
// file ("MJPG", frames stored as received), exported as RV_StartRecord and
// its companions (zudared.h).
//
// Frames are paced to slots of `interval_ms` on the local clock: each slot
// that has ended gets one picture (the frame that was current during it), a
// gap is filled with copies of the frame that ends it, and frames arriving
// within one slot replace each other. No timer runs: all work happens when a
// frame arrives.
//
// Every operation takes the recorder's lock, so frames may come from any
// thread while another starts or stops the recording.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

struct AviFile;

// Milliseconds of the local wall clock (seconds since 1970-01-01 00:00 local
// time x 1000 + milliseconds), wrapping in 32 bits. Only differences of two
// values mean anything.
uint32_t local_clock_now();

struct Recorder {
  AviFile* file = nullptr;
  // The streams of the next file. The setters change them at any time; a
  // file that is open keeps what it was started with.
  int32_t width = 640;
  int32_t height = 480;
  int32_t fps = 15;
  int32_t channels = 1;
  int32_t sample_rate = 8000;
  int32_t sample_bits = 16;
  uint8_t audio_set = 0;  // 1: the next file declares an audio stream
  uint8_t is_open = 0;
  uint8_t video_set = 0;  // 1: the next file gets its video stream at start
  // Clock value at the start of the current slot; 0: no frame written yet.
  int32_t next_slot_ms = 0;
  // The last frame offered; its memory grows to the largest frame and stays.
  std::vector<uint8_t> last_frame;
  // Slot length in ms, at least 1. Unlike the stream fields it applies at
  // once, also to a recording that is open.
  int32_t interval_ms = 60;
  std::mutex lock;
  // The clock the pacing reads; tests put a clock of their own here.
  uint32_t (*now_ms)() = local_clock_now;
};

extern Recorder recorder;

// Opens a recording into `path` (created, or overwritten when it is ended).
// 1 when a recording is open (also when one already was: it goes on and
// `path` is ignored), 0 when the file cannot be created.
uint8_t recorder_start(const char* path);

// Offers one frame of `length` bytes. Ignored while no recording is open and
// for null bytes or a negative length.
void recorder_add_frame(const uint8_t* bytes, int32_t length);

// Writes the last frame once more, finishes and closes the file. Clears
// `video_set` and `audio_set`, so the parameters must be given again for the
// next recording. Harmless when no recording is open.
void recorder_stop();

// RV_SetVideoParams: size and frame rate of the next file; a positive `fps`
// also sets the slot length to 1000 / fps milliseconds (at least 1).
void recorder_set_video_params(int32_t width, int32_t height, int32_t fps);

// RV_SetAudioParams: one PCM audio stream for the next file.
void recorder_set_audio_params(int32_t channels, int32_t sample_rate, int32_t sample_bits);
