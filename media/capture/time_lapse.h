// time_lapse: pictures kept at a slower rhythm than the camera sends them.
//
// TimeLapseClock says which of the arriving pictures to keep: one every
// `every` milliseconds, for `count` pictures or until stopped. It keeps the
// first picture, then the first to arrive at or after each due time. Due
// times lie on a grid from the first picture, so the rhythm does not drift
// with the pictures' arrival; when the camera falls silent and comes back,
// the first picture after the silence is kept and the grid goes on after it,
// without a burst of pictures to catch up.
//
// TimeLapseRecording writes the kept pictures into an AVI recording played
// at 15 pictures a second (a picture every 2 s makes a minute's events last
// 2 s). While it is open the file is locked as a recording is, and a kill
// leaves a file the repair finishes (avi_repair.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct AviFile;

class TimeLapseClock {
 public:
  // `every_ms` at least 1; `count` 0: no end.
  TimeLapseClock(uint32_t every_ms, uint32_t count);

  // Whether the picture arriving at `now_ms` (a monotonic clock) is kept; a
  // kept picture is counted. Never true once finished.
  bool offer(uint64_t now_ms);
  uint32_t kept() const { return kept_; }
  uint32_t count() const { return count_; }
  bool finished() const { return count_ != 0 && kept_ >= count_; }
  // Milliseconds from `now_ms` until the next picture is due (0: due now).
  uint64_t ms_until_due(uint64_t now_ms) const;

 private:
  uint32_t every_ms_;
  uint32_t count_;
  uint32_t kept_ = 0;
  uint64_t due_ms_ = 0;
};

// The pictures a second of a time-lapse recording.
inline constexpr int TIME_LAPSE_FPS = 15;

class TimeLapseRecording {
 public:
  TimeLapseRecording() = default;
  // Finishes the file when it is still open.
  ~TimeLapseRecording();
  TimeLapseRecording(const TimeLapseRecording&) = delete;
  TimeLapseRecording& operator=(const TimeLapseRecording&) = delete;

  // Makes the recording `path` (a new file, as media_files_create names one)
  // for pictures of `width` x `height`. 0, or the errno of the failure.
  int open(const std::string& path, int32_t width, int32_t height);
  // Appends one picture (a JPEG). 0, or the errno of the failure, after
  // which the file is finished with what it holds.
  int add(std::span<const uint8_t> jpeg);
  // Writes the index and the final header and closes the file. 0, or the
  // errno of the failure; harmless when nothing is open.
  int finish();

  bool is_open() const { return file_ != nullptr; }
  uint32_t pictures() const { return pictures_; }
  const std::string& path() const { return path_; }

 private:
  AviFile* file_ = nullptr;
  std::string path_;
  uint32_t pictures_ = 0;
};
