// Recorder: one recording of the live stream into an AVI file ("MJPG",
// frames stored as received). The live view owns one; the exported
// RV_StartRecord and its companions (zudared.h) drive the library's own.
//
// Frames are paced to slots of `interval_ms` on the local clock: each slot
// that has ended gets one picture (the frame that was current during it), a
// gap is filled with copies of the frame that ends it, and frames arriving
// within one slot replace each other. No timer runs: all work happens when a
// frame arrives.
//
// A file that reaches its size limit is finished and the recording goes on,
// without a gap, in a new file next to it: NAME_1.avi, NAME_2.avi ... after
// NAME.avi (the first of these names that is free). A write that fails (disk
// full, I/O error, folder removed) ends the recording: the file is finished
// with what it has, and the failure is kept for recorder_last_failure and
// handed to the failure callback.
//
// Every operation takes the recorder's lock, so frames may come from any
// thread while another starts or stops the recording.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "avi_writer.h"

// Why a recording ended early, or could not start.
struct RecorderFailure {
  std::string path;    // the file that could not be written or created
  int error = 0;       // errno
  std::string reason;  // its text, such as "No space left on device"
};

// Called on the thread whose frame (or stop) met the failure, after the
// recorder has let go of its lock; it may call the recorder.
using RecorderFailureCallback = void (*)(const RecorderFailure& failure, void* user);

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
  // The largest file of a recording (index included) before it goes on in
  // the next file; tests set a small one. Applies to files opened after.
  uint32_t file_limit = AVI_FILE_LIMIT;

  // The streams the open recording was started with; its next files get them too.
  struct Streams {
    bool video = false;
    int32_t width = 0, height = 0, fps = 0;
    bool audio = false;
    int32_t channels = 0, sample_rate = 0, sample_bits = 0;
  } streams;
  // The files of the open (or last) recording, in order.
  std::vector<std::string> paths;
  bool failed = false;  // `failure` holds why the last recording ended early
  RecorderFailure failure;
  RecorderFailureCallback on_failure = nullptr;
  void* on_failure_user = nullptr;

  // Opens a recording into `path` (created, or overwritten when it is ended).
  // 1 when a recording is open (also when one already was: it goes on and
  // `path` is ignored), 0 when the file cannot be created (also when another
  // recording holds it); last_failure then says why.
  uint8_t start(const char* path);

  // Offers one frame of `length` bytes. Ignored while no recording is open and
  // for null bytes or a negative length.
  void add_frame(const uint8_t* bytes, int32_t length);

  // Writes the last frame once more, finishes and closes the file. Clears
  // `video_set` and `audio_set`, so the parameters must be given again for the
  // next recording. Harmless when no recording is open. A failure to write or
  // finish is reported like one during the recording.
  void stop();

  // True while a recording is open: after start, until stop
  // or a write failure ended it.
  bool is_recording();

  // The files of the open recording, or of the last one, in order (more than
  // one when it reached the file size limit).
  std::vector<std::string> files();

  // True, with `failure` filled in, when the last recording ended because a
  // write failed or could not start; cleared by the next recording that starts.
  bool last_failure(RecorderFailure* failure);

  // Registers the function told of each failure that ends a recording (null:
  // none). The program uses it to tell the user.
  void set_failure_callback(RecorderFailureCallback callback, void* user);

  // Size and frame rate of the next file; a positive `fps`
  // also sets the slot length to 1000 / fps milliseconds (at least 1).
  void set_video_params(int32_t width, int32_t height, int32_t fps);

  // One PCM audio stream for the next file.
  void set_audio_params(int32_t channels, int32_t sample_rate, int32_t sample_bits);
};
