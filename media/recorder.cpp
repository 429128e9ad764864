// The recorder, its frame pacing and the exported recording functions.
#include "recorder.h"

#include <new>

#include "avi_writer.h"
#include "platform.h"
#include "zudared.h"

Recorder recorder;

namespace {

// Keeps a copy of the frame for the slot it now stands for. Without memory
// for it the slot has no frame (an empty picture), never a stale one.
void keep_last_frame(Recorder* r, const uint8_t* bytes, int32_t length) {
  try {
    r->last_frame.assign(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    r->last_frame.clear();
  }
}

void put_frame(Recorder* r, const uint8_t* bytes, size_t length) {
  // A picture the writer refuses (disk full, size limit) is just missing.
  (void)AVI_put_video_frame(r->file, bytes, length);
}

}  // namespace

uint32_t local_clock_now() {
  LocalClock clock = platform_local_clock();
  return uint32_t(clock.seconds) * 1000u + uint32_t(clock.millis);
}

uint8_t recorder_start(const char* path) {
  std::lock_guard<std::mutex> guard(recorder.lock);
  Recorder* r = &recorder;
  if (r->is_open == 1) return 1;
  r->file = AVI_create_file(path);
  if (r->file == nullptr) return 0;
  // A stream that cannot be declared now still gets the final header at stop.
  if (r->video_set == 1) (void)AVI_define_video(r->file, r->width, r->height, double(r->fps), "MJPG");
  if (r->audio_set == 1) (void)AVI_define_audio(r->file, r->channels, r->sample_rate, r->sample_bits);
  r->is_open = 1;
  return 1;
}

void recorder_add_frame(const uint8_t* bytes, int32_t length) {
  std::lock_guard<std::mutex> guard(recorder.lock);
  Recorder* r = &recorder;
  if (r->is_open == 0 || r->file == nullptr || bytes == nullptr || length < 0) return;
  uint32_t now = r->now_ms();
  if (r->next_slot_ms == 0) {
    r->next_slot_ms = int32_t(now);
    put_frame(r, bytes, size_t(length));
  } else {
    // Differences only: the clock wraps.
    int32_t interval = r->interval_ms > 0 ? r->interval_ms : 1;
    int32_t d = int32_t(now - uint32_t(r->next_slot_ms));
    if (d >= interval) {
      // The slot has ended: it gets the frame that was current during it.
      put_frame(r, r->last_frame.data(), r->last_frame.size());
      uint32_t slot = uint32_t(r->next_slot_ms) + uint32_t(interval);
      // Each further slot that ended before this frame came gets this frame.
      int32_t missed = (d - interval) / interval;
      for (int32_t i = 0; i < missed; i++) {
        put_frame(r, bytes, size_t(length));
        slot += uint32_t(interval);
      }
      r->next_slot_ms = int32_t(slot);
    }
  }
  keep_last_frame(r, bytes, length);
}

void recorder_stop() {
  std::lock_guard<std::mutex> guard(recorder.lock);
  Recorder* r = &recorder;
  r->audio_set = 0;
  r->is_open = 0;
  r->video_set = 0;
  r->next_slot_ms = 0;
  if (r->file != nullptr) {
    // The last slot's frame; an empty picture when no frame ever came.
    put_frame(r, r->last_frame.data(), r->last_frame.size());
    (void)AVI_end_file(r->file);
    r->file = nullptr;
  }
  r->last_frame.clear();
}

void recorder_set_video_params(int32_t width, int32_t height, int32_t fps) {
  std::lock_guard<std::mutex> guard(recorder.lock);
  Recorder* r = &recorder;
  r->width = width;
  r->height = height;
  r->fps = fps;
  r->video_set = 1;
  if (fps > 0) r->interval_ms = fps <= 1000 ? 1000 / fps : 1;
}

void recorder_set_audio_params(int32_t channels, int32_t sample_rate, int32_t sample_bits) {
  std::lock_guard<std::mutex> guard(recorder.lock);
  Recorder* r = &recorder;
  r->channels = channels;
  r->sample_rate = sample_rate;
  r->sample_bits = sample_bits;
  r->audio_set = 1;
}

extern "C" {

int RV_StartRecord(const char* path) { return recorder_start(path); }

void RV_SetVideoParams(int width, int height, int fps) { recorder_set_video_params(width, height, fps); }

void RV_SetAudioParams(int channels, int sample_rate, int bits_per_sample) {
  recorder_set_audio_params(channels, sample_rate, bits_per_sample);
}

void RV_AddVideoData(const unsigned char* data, int length) { recorder_add_frame(data, length); }

void RV_StopRecord(void) { recorder_stop(); }

}  // extern "C"
