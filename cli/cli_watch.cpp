/*
 * Runs the live preview for the given seconds and counts what arrives in two tallies: one for the
 * whole run and one that is reset each second. Every frame is counted under its transport, but a
 * picture is counted only for the first copy that TransportCopies has not already seen. Without
 * --json, each second prints one line of that second's figures. At the end a summary, or one JSON
 * object, is printed with the video parameters. SIGINT or SIGTERM wakes the frame wait and ends
 * the loop.
 */
#include "cli_watch.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <QJsonObject>

#include <cmath>

#include "frame_queue.h"
#include "cli_media.h"
#include "cli_output.h"
#include "shell.h"
#include "stop_signals.h"
#include "transport_copies.h"
#include "zudared.h"

namespace {

using Clock = std::chrono::steady_clock;

// smallest and largest mean something only once pictures is above 0; until then both stay 0.
struct Tally {
  uint64_t pictures = 0;
  uint64_t bytes = 0;
  int smallest = 0;
  int largest = 0;
  uint64_t copies[2] = {0, 0};  // frames per transport: FRAME_FROM_UDP, FRAME_FROM_TCP

  // Any transport other than FRAME_FROM_TCP lands in slot 0.
  void add_copy(uint8_t transport) { copies[transport == FRAME_FROM_TCP ? 1 : 0]++; }
  void add_picture(int size) {
    // The first picture sets smallest outright, since the starting 0 would otherwise stay the
    // minimum. For sizes 500 then 300, smallest goes 500, then 300.
    smallest = pictures == 0 ? size : std::min(smallest, size);
    largest = std::max(largest, size);
    pictures++;
    bytes += uint64_t(size);
  }
};

void print_params(FILE* out) {
  int format = 0, width = 0, height = 0;
  RV_GetVideoParams(&format, &width, &height);
  fprintf(out, "format %d  size %dx%d", format, width, height);
}

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

int cli_watch(const CliOptions& options, FILE* out) {
  // A signal wakes the wait for the next frame.
  StopSignals signals({SIGINT, SIGTERM}, StopSignals::second_ignored);
  signals.watch([] { preview_wake(); });

  fprintf(stderr, "watching camera %s for %d s\n", options.camera.c_str(), options.seconds);
  if (RV_StartPreview() != 1) {
    fprintf(stderr, "%s\n", CLI_TEXT_PREVIEW_FAILED);
    RV_StopPreview();
    return CLI_EXIT_FAILED;
  }

  TransportCopies transport_copies;
  Tally total, second;
  auto start = Clock::now();
  auto end = start + std::chrono::seconds(options.seconds);
  auto next_report = start + std::chrono::seconds(1);
  int elapsed = 0;
  for (;;) {
    auto now = Clock::now();
    if (now >= end || signals.caught() != 0) break;
    // The wait ends at whichever comes first, the end of the run or the next report.
    auto until = std::min(end, next_report) - now;
    // The cast rounds down, so 1 ms is added to avoid waking just before the deadline. For 0.4 ms
    // left, the wait is 0 + 1 = 1 ms.
    auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(until).count() + 1;
    StreamFrame* frame = preview_wait_frame(int32_t(wait_ms));
    if (frame != nullptr) {
      // Every copy counts toward its transport; only a picture not already seen counts toward
      // pictures and bytes.
      for (Tally* t : {&total, &second}) t->add_copy(frame->transport);
      if (!transport_copies.is_copy(*frame)) {
        total.add_picture(int(frame->size));
        second.add_picture(int(frame->size));
      }
      stream_frame_free(frame);
    }
    if (Clock::now() >= next_report) {
      elapsed++;
      // Reports are stepped from start, not from now, so they stay on whole seconds of the run.
      next_report += std::chrono::seconds(1);
      if (options.json) {
        // With --json no per-second line is printed, but the tally is still reset.
        second = Tally{};
        continue;
      }
      fprintf(out, "%3d s  %3llu pictures/s (udp %llu, tcp %llu)  %9llu bytes/s  pictures %d..%d bytes  ", elapsed,
              ull(second.pictures), ull(second.copies[0]), ull(second.copies[1]), ull(second.bytes), second.smallest,
              second.largest);
      print_params(out);
      fputc('\n', out);
      fflush(out);
      second = Tally{};
    }
  }

  // This is the real elapsed time, so a run stopped by a signal divides the rates by its shorter
  // length.
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (options.json) {
    int format = 0, width = 0, height = 0;
    RV_GetVideoParams(&format, &width, &height);
    // Seconds are rounded to one decimal: 4.96 gives 49.6, which rounds to 50, so 5.0.
    cli_print_json(out, {{"camera", QString::fromStdString(options.camera)},
                         {"seconds", std::round(seconds * 10) / 10},
                         {"pictures", qint64(total.pictures)},
                         {"frames", QJsonObject{{"udp", qint64(total.copies[0])}, {"tcp", qint64(total.copies[1])}}},
                         {"bytes", qint64(total.bytes)},
                         {"smallest", total.smallest},
                         {"largest", total.largest},
                         {"format", format},
                         {"width", width},
                         {"height", height}});
  } else {
    fprintf(out,
            "summary: %llu pictures in %.1f s (%.1f pictures/s; frames from udp %llu, tcp %llu), %llu bytes (%.0f "
            "bytes/s), pictures %d..%d bytes, ",
            ull(total.pictures), seconds, total.pictures / seconds, ull(total.copies[0]), ull(total.copies[1]),
            ull(total.bytes), total.bytes / seconds, total.smallest, total.largest);
    print_params(out);
    fputc('\n', out);
  }
  RV_StopPreview();
  if (total.pictures == 0) {
    fprintf(stderr, "no frame arrived from %s\n", options.camera.c_str());
    return CLI_EXIT_FAILED;
  }
  return CLI_EXIT_DONE;
}
