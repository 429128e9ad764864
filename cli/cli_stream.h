// cli_stream: what the commands that take the live stream share: the
// running preview, its frames, raw pictures made into JPEGs and the watch
// over a camera that falls silent.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frame_queue.h"

class StopSignals;
struct RawConverter;

using CliClock = std::chrono::steady_clock;

// The preview for as long as the object lives.
struct RunningPreview {
  RunningPreview();
  ~RunningPreview();
  RunningPreview(const RunningPreview&) = delete;
  RunningPreview& operator=(const RunningPreview&) = delete;
  bool started;
};

struct FrameDeleter {
  void operator()(StreamFrame* frame) const { stream_frame_free(frame); }
};
using Frame = std::unique_ptr<StreamFrame, FrameDeleter>;

// Milliseconds from now to `deadline`, 0 once it passed.
int32_t ms_until(CliClock::time_point deadline);

// A raw picture, not a JPEG: the camera's format 4 and no JPEG start marker.
bool is_raw(const StreamFrame& frame);

// The first frame before `deadline`; null when none came or a signal asked
// to stop (`signals` may be null).
Frame first_frame(CliClock::time_point deadline, const StopSignals* signals);

// Raw pictures made into JPEGs with the program's own conversion.
class RawToJpeg {
 public:
  RawToJpeg();
  ~RawToJpeg();
  RawToJpeg(const RawToJpeg&) = delete;
  RawToJpeg& operator=(const RawToJpeg&) = delete;

  // The JPEG of one raw frame; empty when it cannot be converted.
  std::span<const uint8_t> convert(const StreamFrame& frame);
  // The frame's JPEG: its own bytes, or the conversion of a raw picture.
  std::span<const uint8_t> jpeg_of(const StreamFrame& frame);

 private:
  RawConverter* conv_;
  std::vector<uint8_t> jpeg_;
};

// A camera silent for longer than this is warned about.
inline constexpr auto CLI_SILENCE_WARNING = std::chrono::seconds(3);

// Says once on standard error that no frame came from the camera for
// CLI_SILENCE_WARNING ("warning: no frame from ADDR for 3 s"), and when
// frames come again ("frames from ADDR again").
class SilenceWatch {
 public:
  explicit SilenceWatch(std::string camera) : camera_(std::move(camera)) {}
  // A frame came now.
  void frame_came();
  // No frame came: warns when the silence has lasted long enough.
  void check();
  bool silent() const { return silent_; }
  CliClock::time_point last_frame_at() const { return last_frame_at_; }
  // When check() should run next, at the latest `limit`.
  CliClock::time_point next_check(CliClock::time_point limit) const;

 private:
  std::string camera_;
  CliClock::time_point last_frame_at_ = CliClock::now();
  bool silent_ = false;
};
