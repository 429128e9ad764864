/*
 * Provides the stream pieces the device commands share. RunningPreview holds the preview for one
 * scope, ms_until and first_frame turn deadlines into waits on preview_wait_frame, RawToJpeg turns
 * raw frames into JPEG in one reused buffer, and SilenceWatch warns once per silence of the
 * camera.
 */
#include "cli_stream.h"

#include <algorithm>
#include <cstdio>

#include "raw_converter.h"
#include "shell.h"
#include "stop_signals.h"
#include "zudared.h"

namespace {

constexpr int RAW_FORMAT = 4;

}  // namespace

RunningPreview::RunningPreview() : started(RV_StartPreview() == 1) {}
RunningPreview::~RunningPreview() { RV_StopPreview(); }

int32_t ms_until(CliClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CliClock::now()).count();
  // Past deadlines give 0, and more than INT32_MAX milliseconds is clamped.
  return left <= 0 ? 0 : int32_t(std::min<int64_t>(left, INT32_MAX));
}

bool is_raw(const StreamFrame& frame) {
  // A frame tagged raw that begins with the JPEG start marker FF D8 is passed on as JPEG.
  bool jpeg = frame.size >= 2 && frame.data[0] == 0xFF && frame.data[1] == 0xD8;
  return frame.format == RAW_FORMAT && !jpeg;
}

Frame first_frame(CliClock::time_point deadline, const StopSignals* signals) {
  while (signals == nullptr || signals->caught() == 0) {
    int32_t left = ms_until(deadline);
    Frame frame(preview_wait_frame(left));
    // A zero `left` means one last poll after the deadline; stop signals are checked before each
    // wait.
    if (frame != nullptr || left == 0) return frame;
  }
  return nullptr;
}

RawToJpeg::RawToJpeg() : conv_(raw_converter_create()), jpeg_(RAW_JPEG_BLOCK) {}
RawToJpeg::~RawToJpeg() { raw_converter_destroy(conv_); }

std::span<const uint8_t> RawToJpeg::convert(const StreamFrame& frame) {
  // Succeeds only when the converter yields RAW_HEIGHT rows. The span points into jpeg_, so the
  // next convert overwrites it.
  if (conv_ == nullptr || raw_converter_to_rgb(conv_, {frame.data, frame.size}) != RAW_HEIGHT) return {};
  int32_t size = raw_converter_to_jpeg(raw_converter_rgb(conv_), jpeg_);
  return size > 0 ? std::span<const uint8_t>(jpeg_.data(), size_t(size)) : std::span<const uint8_t>();
}

std::span<const uint8_t> RawToJpeg::jpeg_of(const StreamFrame& frame) {
  return is_raw(frame) ? convert(frame) : std::span<const uint8_t>(frame.data, frame.size);
}

void SilenceWatch::frame_came() {
  if (silent_) fprintf(stderr, "frames from %s again\n", camera_.c_str());
  silent_ = false;
  last_frame_at_ = CliClock::now();
}

void SilenceWatch::check() {
  // Prints one warning per silence; frame_came clears it.
  if (silent_ || CliClock::now() - last_frame_at_ < CLI_SILENCE_WARNING) return;
  fprintf(stderr, "warning: no frame from %s for %lld s\n", camera_.c_str(),
          static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(CLI_SILENCE_WARNING).count()));
  silent_ = true;
}

CliClock::time_point SilenceWatch::next_check(CliClock::time_point limit) const {
  // Once the camera is silent, no further check is due before `limit`.
  return silent_ ? limit : std::min(limit, last_frame_at_ + CLI_SILENCE_WARNING);
}
