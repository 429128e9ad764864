/*
 * Picks which arriving camera pictures to keep on a fixed millisecond grid and appends the kept
 * JPEGs to an AVI recording. TimeLapseClock::offer() advances its due time one kept picture at a
 * time, while TimeLapseRecording wraps one AviFile; a failed add() finishes the file, and so does
 * the destructor.
 */
#include "time_lapse.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "avi_writer.h"

// Clamping to 1 keeps the division in offer() from dividing by zero.
TimeLapseClock::TimeLapseClock(uint32_t every_ms, uint32_t count)
    : every_ms_(std::max<uint32_t>(every_ms, 1)), count_(count) {}

bool TimeLapseClock::offer(uint64_t now_ms) {
  if (finished()) return false;
  if (kept_ > 0 && now_ms < due_ms_) return false;
  // The next due time: the grid's first point after now (after a silence,
  // the slots that passed unseen are skipped, not made up).
  if (kept_ == 0) {
    due_ms_ = now_ms + every_ms_;
  } else {
    // Example: every 1000 ms, due at 5000, a picture at 7300 gives missed = 2 and a new due time
    // of 8000, the first grid point after now.
    uint64_t missed = (now_ms - due_ms_) / every_ms_;
    due_ms_ += (missed + 1) * every_ms_;
  }
  kept_++;
  return true;
}

uint64_t TimeLapseClock::ms_until_due(uint64_t now_ms) const {
  if (kept_ == 0 || now_ms >= due_ms_) return 0;
  return due_ms_ - now_ms;
}

TimeLapseRecording::~TimeLapseRecording() { finish(); }

int TimeLapseRecording::open(const std::string& path, int32_t width, int32_t height) {
  if (file_ != nullptr) return EBUSY;
  AviFile* file = AVI_create_file(path.c_str());
  if (file == nullptr) return errno != 0 ? errno : EIO;
  if (AVI_define_video(file, width, height, TIME_LAPSE_FPS, "MJPG") != 0) {
    int error = errno != 0 ? errno : EIO;
    AVI_end_file(file);
    return error;
  }
  file_ = file;
  path_ = path;
  pictures_ = 0;
  return 0;
}

int TimeLapseRecording::add(std::span<const uint8_t> jpeg) {
  if (file_ == nullptr) return EBADF;
  if (AVI_put_video_frame(file_, jpeg.data(), jpeg.size()) != 0) {
    // The file's own error is read here, not errno.
    int error = file_->error != 0 ? file_->error : EIO;
    finish();
    return error;
  }
  // A file whose folder was removed takes writes into nothing.
  struct stat st {};
  if (fstat(file_->fd, &st) == 0 && st.st_nlink == 0) {
    finish();
    return ENOENT;
  }
  pictures_++;
  return 0;
}

int TimeLapseRecording::finish() {
  if (file_ == nullptr) return 0;
  AviFile* file = file_;
  // Cleared before ending, so a failed end is not tried again and a later finish() returns 0.
  file_ = nullptr;
  return AVI_end_file(file) == 0 ? 0 : (errno != 0 ? errno : EIO);
}
