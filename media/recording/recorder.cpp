// The recorder and its frame pacing.
#include "recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "avi_writer.h"
#include "log.h"
#include "platform.h"

namespace {

// A failure met under the lock, told to the callback once the lock is free.
struct Outcome {
  bool failed = false;
  RecorderFailure failure;
  RecorderFailureCallback callback = nullptr;
  void* user = nullptr;
};

void tell(const Outcome& outcome) {
  if (outcome.failed && outcome.callback != nullptr) outcome.callback(outcome.failure, outcome.user);
}

std::string reason_of(int error) {
  if (error == EWOULDBLOCK) return "the file is in use by another recording";
  return std::strerror(error);
}

void note_failure(Recorder* r, const std::string& path, int error, Outcome* outcome) {
  r->failed = true;
  r->failure = RecorderFailure{path, error, reason_of(error)};
  outcome->failed = true;
  outcome->failure = r->failure;
  outcome->callback = r->on_failure;
  outcome->user = r->on_failure_user;
}

// Back to idle; the file has been ended already.
void close_recording(Recorder* r) {
  r->file = nullptr;
  r->audio_set = 0;
  r->is_open = 0;
  r->video_set = 0;
  r->next_slot_ms = 0;
  r->last_frame.clear();
}

// A write failed: the file is finished with what it has and the recording ends.
void fail_recording(Recorder* r, int error, Outcome* outcome) {
  std::string path = r->paths.empty() ? std::string() : r->paths.back();
  LOG_ERROR("the recording %s stopped: %s\n", path.c_str(), reason_of(error).c_str());
  (void)AVI_end_file(r->file);
  close_recording(r);
  note_failure(r, path, error, outcome);
}

// Creates `path` for the recording with its streams; null with errno set.
AviFile* open_file(Recorder* r, const char* path) {
  AviFile* file = AVI_create_file(path);
  if (file == nullptr) return nullptr;
  if (r->file_limit < file->file_limit) file->file_limit = r->file_limit;
  // A stream that cannot be declared now still gets the final header at stop.
  const Recorder::Streams& s = r->streams;
  if (s.video) (void)AVI_define_video(file, s.width, s.height, double(s.fps), "MJPG");
  if (s.audio) (void)AVI_define_audio(file, s.channels, s.sample_rate, s.sample_bits);
  return file;
}

// Takes the next free name after the recording's first file: NAME_1.EXT,
// NAME_2.EXT ... The name is taken atomically (an empty file), so two
// recordings never share it. False with errno set.
bool take_next_name(const Recorder* r, std::string* path) {
  const std::string& first = r->paths.front();
  size_t slash = first.rfind('/');
  size_t dot = first.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = first.size();
  std::string base = first.substr(0, dot), extension = first.substr(dot);
  for (size_t n = r->paths.size(); n < r->paths.size() + 1000; n++) {
    *path = base + "_" + std::to_string(n) + extension;
    int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// The file is full: it is finished and the recording goes on in the next one.
bool roll_over(Recorder* r, Outcome* outcome) {
  std::string full = r->paths.back();
  if (AVI_end_file(r->file) != 0) {
    r->file = nullptr;
    fail_recording(r, errno, outcome);
    return false;
  }
  r->file = nullptr;
  std::string next;
  if (!take_next_name(r, &next) || (r->file = open_file(r, next.c_str())) == nullptr) {
    int error = errno;
    r->paths.push_back(next);
    fail_recording(r, error, outcome);
    return false;
  }
  r->paths.push_back(next);
  LOG_INFO("%s is full; the recording goes on in %s\n", full.c_str(), next.c_str());
  return true;
}

// Writes one picture, into the next file when the current one is full.
// False when a failure has ended the recording.
bool put_frame(Recorder* r, const uint8_t* bytes, size_t length, Outcome* outcome) {
  if (!AVI_fits(r->file, length)) {
    // A picture larger than a whole file can never be written.
    if (r->file->index_count == 0 || !roll_over(r, outcome) || !AVI_fits(r->file, length)) {
      if (r->file != nullptr) LOG_WARN("a picture of %zu bytes does not fit a recording file; left out\n", length);
      return r->file != nullptr;
    }
  }
  if (AVI_put_video_frame(r->file, bytes, length) != 0) {
    fail_recording(r, r->file->error, outcome);
    return false;
  }
  // Writes into a file whose folder was removed still succeed, into nothing.
  struct stat st {};
  if (fstat(r->file->fd, &st) == 0 && st.st_nlink == 0) {
    fail_recording(r, ENOENT, outcome);
    return false;
  }
  return true;
}

// Keeps a copy of the frame for the slot it now stands for. Without memory
// for it the slot has no frame (an empty picture), never a stale one.
void keep_last_frame(Recorder* r, const uint8_t* bytes, int32_t length) {
  try {
    r->last_frame.assign(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    r->last_frame.clear();
  }
}

void add_frame_locked(Recorder* r, const uint8_t* bytes, int32_t length, Outcome* outcome) {
  if (r->is_open == 0 || r->file == nullptr || bytes == nullptr || length < 0) return;
  uint32_t now = r->now_ms();
  if (r->next_slot_ms == 0) {
    r->next_slot_ms = int32_t(now);
    if (!put_frame(r, bytes, size_t(length), outcome)) return;
  } else {
    // Differences only: the clock wraps.
    int32_t interval = r->interval_ms > 0 ? r->interval_ms : 1;
    int32_t d = int32_t(now - uint32_t(r->next_slot_ms));
    if (d >= interval) {
      // The slot has ended: it gets the frame that was current during it.
      if (!put_frame(r, r->last_frame.data(), r->last_frame.size(), outcome)) return;
      uint32_t slot = uint32_t(r->next_slot_ms) + uint32_t(interval);
      // Each further slot that ended before this frame came gets this frame.
      int32_t missed = (d - interval) / interval;
      for (int32_t i = 0; i < missed; i++) {
        if (!put_frame(r, bytes, size_t(length), outcome)) return;
        slot += uint32_t(interval);
      }
      r->next_slot_ms = int32_t(slot);
    }
  }
  keep_last_frame(r, bytes, length);
}

}  // namespace

uint32_t local_clock_now() {
  LocalClock clock = platform_local_clock();
  return uint32_t(clock.seconds) * 1000u + uint32_t(clock.millis);
}

uint8_t Recorder::start(const char* path) {
  std::lock_guard<std::mutex> guard(lock);
  Recorder* r = this;
  if (r->is_open == 1) return 1;
  r->streams = Recorder::Streams{r->video_set == 1, r->width,    r->height,      r->fps,
                                 r->audio_set == 1, r->channels, r->sample_rate, r->sample_bits};
  r->file = path != nullptr ? open_file(r, path) : nullptr;
  if (r->file == nullptr) {
    int error = path != nullptr ? errno : EINVAL;
    LOG_ERROR("the recording %s cannot be created: %s\n", path != nullptr ? path : "(null)", reason_of(error).c_str());
    r->failed = true;
    r->failure = RecorderFailure{path != nullptr ? path : "", error, reason_of(error)};
    return 0;
  }
  r->paths.assign(1, path);
  r->failed = false;
  r->failure = RecorderFailure{};
  r->is_open = 1;
  return 1;
}

void Recorder::add_frame(const uint8_t* bytes, int32_t length) {
  Outcome outcome;
  {
    std::lock_guard<std::mutex> guard(lock);
    add_frame_locked(this, bytes, length, &outcome);
  }
  tell(outcome);
}

void Recorder::stop() {
  Outcome outcome;
  {
    std::lock_guard<std::mutex> guard(lock);
    Recorder* r = this;
    if (r->file != nullptr) {
      // The last slot's frame; an empty picture when no frame ever came.
      if (put_frame(r, r->last_frame.data(), r->last_frame.size(), &outcome)) {
        int32_t pictures = r->file->video_frames;
        if (AVI_end_file(r->file) != 0) {
          r->file = nullptr;
          int error = errno;
          LOG_ERROR("the recording %s could not be finished: %s\n", r->paths.back().c_str(), reason_of(error).c_str());
          note_failure(r, r->paths.back(), error, &outcome);
        } else {
          LOG_INFO("recorded %s: %d pictures\n", r->paths.back().c_str(), int(pictures));
        }
      }
    }
    close_recording(r);
  }
  tell(outcome);
}

bool Recorder::is_recording() {
  std::lock_guard<std::mutex> guard(lock);
  return is_open == 1;
}

std::vector<std::string> Recorder::files() {
  std::lock_guard<std::mutex> guard(lock);
  return paths;
}

bool Recorder::last_failure(RecorderFailure* out) {
  std::lock_guard<std::mutex> guard(lock);
  if (failed && out != nullptr) *out = failure;
  return failed;
}

void Recorder::set_failure_callback(RecorderFailureCallback callback, void* user) {
  std::lock_guard<std::mutex> guard(lock);
  on_failure = callback;
  on_failure_user = user;
}

void Recorder::set_video_params(int32_t video_width, int32_t video_height, int32_t video_fps) {
  std::lock_guard<std::mutex> guard(lock);
  width = video_width;
  height = video_height;
  fps = video_fps;
  video_set = 1;
  if (video_fps > 0) interval_ms = video_fps <= 1000 ? 1000 / video_fps : 1;
}

void Recorder::set_audio_params(int32_t audio_channels, int32_t audio_rate, int32_t audio_bits) {
  std::lock_guard<std::mutex> guard(lock);
  channels = audio_channels;
  sample_rate = audio_rate;
  sample_bits = audio_bits;
  audio_set = 1;
}
