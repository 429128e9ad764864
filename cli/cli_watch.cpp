#include "cli_watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <thread>
#include <vector>

#include "zudared.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> interrupted{false};

void on_signal(int) { interrupted.store(true, std::memory_order_relaxed); }

struct Tally {
  uint64_t frames = 0;
  uint64_t bytes = 0;
  int smallest = 0;
  int largest = 0;

  void add(int size) {
    smallest = frames == 0 ? size : std::min(smallest, size);
    largest = std::max(largest, size);
    frames++;
    bytes += uint64_t(size);
  }
};

void print_params(FILE* out) {
  int format = 0, width = 0, height = 0;
  RV_GetVideoParams(&format, &width, &height);
  fprintf(out, "format %d  size %dx%d", format, width, height);
}

}  // namespace

int cli_watch(const CliOptions& options, FILE* out) {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);

  fprintf(out, "watching camera %s for %d s\n", options.camera.c_str(), options.seconds);
  if (RV_StartPreview() != 1) {
    fprintf(out, "start preview fail, try again.\n");
    RV_StopPreview();
    return 2;
  }

  std::vector<unsigned char> buffer(RV_FRAME_BUFFER_SIZE);
  Tally total, second;
  auto start = Clock::now();
  auto end = start + std::chrono::seconds(options.seconds);
  auto next_report = start + std::chrono::seconds(1);
  int elapsed = 0;
  while (Clock::now() < end && !interrupted.load(std::memory_order_relaxed)) {
    int64_t stamp = 0;
    int size = RV_GetVideoFrame(buffer.data(), &stamp);
    if (size > 0) {
      total.add(size);
      second.add(size);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (Clock::now() >= next_report) {
      elapsed++;
      next_report += std::chrono::seconds(1);
      fprintf(out, "%3d s  %3llu frames/s  %9llu bytes/s  frames %d..%d bytes  ", elapsed,
              static_cast<unsigned long long>(second.frames), static_cast<unsigned long long>(second.bytes),
              second.smallest, second.largest);
      print_params(out);
      fputc('\n', out);
      fflush(out);
      second = Tally{};
    }
  }

  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fprintf(out, "summary: %llu frames in %.1f s (%.1f frames/s), %llu bytes (%.0f bytes/s), frames %d..%d bytes, ",
          static_cast<unsigned long long>(total.frames), seconds, total.frames / seconds,
          static_cast<unsigned long long>(total.bytes), total.bytes / seconds, total.smallest, total.largest);
  print_params(out);
  fputc('\n', out);
  RV_StopPreview();
  if (total.frames == 0) {
    fprintf(out, "no frame arrived from %s\n", options.camera.c_str());
    return 1;
  }
  return 0;
}
