#include "cli_time_lapse.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QJsonArray>
#include <QJsonObject>

#include "cli_media.h"
#include "cli_output.h"
#include "cli_stream.h"
#include "media_files.h"
#include "photo.h"
#include "raw_converter.h"
#include "shell.h"
#include "stop_signals.h"
#include "time_lapse.h"
#include "zudared.h"

namespace {

using Clock = CliClock;

// The progress line on standard error: on a terminal one line redrawn as
// the countdown goes, elsewhere a line for each picture kept.
class Progress {
 public:
  explicit Progress(uint32_t count) : count_(count), tty_(isatty(STDERR_FILENO) == 1) {}
  ~Progress() { break_line(); }

  bool tty() const { return tty_; }

  // Shows `kept` pictures kept, the next due in `next_ms`.
  void show(uint32_t kept, uint64_t next_ms, bool new_picture) {
    uint64_t next_s = (next_ms + 999) / 1000;
    // Between pictures only the terminal's countdown moves, and it stays
    // at 1 s until the picture that is due has come.
    if (!new_picture && (!tty_ || next_s == 0 || (drawn_ && next_s == shown_s_))) return;
    char text[96];
    int n = count_ != 0 ? snprintf(text, sizeof text, "Time-lapse %u of %u", kept, count_)
                        : snprintf(text, sizeof text, "Time-lapse %u", kept);
    if (count_ == 0 || kept < count_) snprintf(text + n, sizeof text - size_t(n), " · next in %llu s",
                                               static_cast<unsigned long long>(next_s));
    if (tty_) {
      fprintf(stderr, "\r%s\033[K", text);
      fflush(stderr);
      drawn_ = true;
    } else {
      fprintf(stderr, "%s\n", text);
    }
    shown_s_ = next_s;
  }

  // Takes the redrawn line away, so that a result line of standard output
  // takes its place on a terminal that shows both.
  void clear() {
    if (!drawn_) return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    drawn_ = false;
  }

  // Ends the redrawn line, so that a message of its own follows.
  void break_line() {
    if (!drawn_) return;
    fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  uint32_t count_;
  bool tty_;
  bool drawn_ = false;
  uint64_t shown_s_ = 0;
};

// The run both commands share: the stop signals, the preview and the loop
// that offers each frame to the clock.
class TimeLapseRun {
 public:
  // Called with the JPEG of each picture kept and the frame it came from;
  // false ends the run.
  using Keep = std::function<bool(std::span<const uint8_t> jpeg, const StreamFrame& frame)>;

  TimeLapseRun(const CliOptions& options, uint32_t count)
      : clock_(uint32_t(options.every) * 1000u, count), progress_(count),
        silence_(options.camera) {}

  // Starts watching for signals and the preview; false after saying why.
  bool start() {
    if (!signals_.ok()) {
      fprintf(stderr, "cannot watch for signals: %s\n", strerror(errno));
      return false;
    }
    preview_ = std::make_unique<RunningPreview>();
    if (!preview_->started) {
      fprintf(stderr, "%s\n", CLI_TEXT_PREVIEW_FAILED);
      return false;
    }
    if (!signals_.watch([] { preview_wake(); })) {
      fprintf(stderr, "cannot watch for signals: %s\n", strerror(errno));
      return false;
    }
    return true;
  }

  // Runs until the clock's count, a signal, `keep` says no, or
  // (`run_for`, when given, from the first picture) the time is up; with
  // `run_for` also when no picture came within it.
  void run(std::optional<std::chrono::seconds> run_for, const Keep& keep) {
    const auto started = Clock::now();
    auto end = run_for ? started + *run_for : Clock::time_point::max();
    Clock::time_point first_at{};
    Frame frame;
    while (signals_.caught() == 0 && !clock_.finished()) {
      auto now = Clock::now();
      // A picture that comes at the end is not one of the run's.
      if (now >= end) break;
      if (frame != nullptr) {
        if (silence_.silent()) progress_.break_line();
        silence_.frame_came();
        if (clock_.kept() == 0) {
          first_at = now;
          if (run_for) end = now + *run_for;
        }
        if (clock_.offer(ms_since(first_at, now))) {
          std::span<const uint8_t> jpeg = raw_.jpeg_of(*frame);
          if (jpeg.empty()) {
            progress_.break_line();
            fprintf(stderr, "the raw picture could not be converted\n");
          } else if (!keep(jpeg, *frame)) {
            break;
          }
          progress_.show(clock_.kept(), clock_.ms_until_due(ms_since(first_at, now)), true);
        }
      } else {
        if (!silence_.silent() && now - silence_.last_frame_at() >= CLI_SILENCE_WARNING) progress_.break_line();
        silence_.check();
      }
      auto wake = silence_.next_check(end);
      if (clock_.kept() != 0 && progress_.tty()) {
        // The countdown's next whole second.
        uint64_t left = clock_.ms_until_due(ms_since(first_at, now));
        if (left > 0) wake = std::min(wake, now + std::chrono::milliseconds(left % 1000 != 0 ? left % 1000 : 1000));
      }
      frame.reset(preview_wait_frame(ms_until(wake)));
      if (frame == nullptr && clock_.kept() != 0) {
        progress_.show(clock_.kept(), clock_.ms_until_due(ms_since(first_at, Clock::now())), false);
      }
    }
    frame.reset();
    progress_.break_line();
    // Nobody needs the preview any more: stop watching before it stops.
    signals_.unwatch();
    preview_.reset();
  }

  // The first signal that came, or 0.
  int stopped_by() const { return signals_.caught(); }
  bool silent() const { return silence_.silent(); }
  const TimeLapseClock& clock() const { return clock_; }
  // Ends the progress line before a message of the caller's.
  void break_line() { progress_.break_line(); }
  // Takes the progress line away before a result of the caller's.
  void clear_progress() { progress_.clear(); }

 private:
  static uint64_t ms_since(Clock::time_point from, Clock::time_point now) {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count());
  }

  StopSignals signals_{{SIGINT, SIGTERM, SIGHUP}, StopSignals::second_ignored};
  std::unique_ptr<RunningPreview> preview_;
  TimeLapseClock clock_;
  Progress progress_;
  SilenceWatch silence_;
  RawToJpeg raw_;
};

}  // namespace

int cli_snapshot_every(const CliOptions& options, FILE* out) {
  TimeLapseRun run(options, uint32_t(options.count));
  if (!run.start()) return CLI_EXIT_FAILED;
  uint32_t saved = 0;
  bool failed = false;
  run.run(std::nullopt, [&](std::span<const uint8_t> jpeg, const StreamFrame&) {
    std::string path;
    int error = 0;
    if (!save_photo(jpeg, &path, &error)) {
      run.break_line();
      fprintf(stderr, "the photo could not be saved in %s: %s\n", media_files_folder().c_str(), strerror(error));
      failed = true;
      return false;
    }
    run.clear_progress();
    fprintf(out, "%s\n", path.c_str());
    saved++;
    return true;
  });
  if (run.stopped_by() != 0) {
    fprintf(stderr, "stopped by %s after %u photos\n", strsignal(run.stopped_by()), saved);
  }
  return failed || saved == 0 ? CLI_EXIT_FAILED : CLI_EXIT_DONE;
}

int cli_record_every(const CliOptions& options, FILE* out) {
  cli_repair_media_folder();
  TimeLapseRun run(options, 0);
  if (!run.start()) return CLI_EXIT_FAILED;

  TimeLapseRecording recording;
  int width = 0, height = 0;
  std::string path;
  std::string failure;
  std::optional<std::chrono::seconds> run_for;
  if (options.seconds_given) run_for = std::chrono::seconds(options.seconds);
  run.run(run_for, [&](std::span<const uint8_t> jpeg, const StreamFrame& frame) {
    if (!recording.is_open()) {
      // The size of the first picture is the recording's.
      width = RAW_WIDTH;
      height = RAW_HEIGHT;
      if (!is_raw(frame)) {
        int format = 0;
        RV_GetVideoParams(&format, &width, &height);
      }
      int error = 0;
      bool made = media_files_create(".avi", &path, &error);
      if (!made && error == 0) error = EIO;
      if (made && (error = recording.open(path, width, height)) != 0) std::remove(path.c_str());
      if (error != 0) {
        failure = "the recording could not be created: " + path + ": " + strerror(error);
        path.clear();
        return false;
      }
    }
    int error = recording.add(jpeg);
    if (error != 0) {
      failure = "the recording stopped: " + path + ": " + strerror(error);
      return false;
    }
    return true;
  });
  int finished = recording.finish();
  if (finished != 0 && failure.empty()) failure = "the recording stopped: " + path + ": " + strerror(finished);
  uint32_t pictures = recording.pictures();

  if (options.json) {
    QJsonArray files;
    if (!path.empty()) files.append(cli_path_text(path));
    QJsonObject result{{"files", files},       {"width", width},
                       {"height", height},     {"fps", TIME_LAPSE_FPS},
                       {"pictures", qint64(pictures)}, {"ends_early", run.silent()},
                       {"every", options.every}};
    if (!failure.empty()) result.insert("error", QString::fromStdString(failure));
    cli_print_json(out, result);
  } else if (!path.empty()) {
    fprintf(out, "%s\n", path.c_str());
  }
  if (!failure.empty()) {
    fprintf(stderr, "%s\n", failure.c_str());
    return CLI_EXIT_FAILED;
  }
  if (pictures == 0) {
    if (run.stopped_by() != 0) fprintf(stderr, "stopped by %s before the first frame\n", strsignal(run.stopped_by()));
    else fprintf(stderr, "no frame arrived from %s\n", options.camera.c_str());
    return CLI_EXIT_FAILED;
  }
  fprintf(stderr, "recorded %d x %d at %d fps, a picture every %d s, %u pictures\n", width, height, TIME_LAPSE_FPS,
          options.every, pictures);
  if (run.stopped_by() != 0) fprintf(stderr, "stopped by %s\n", strsignal(run.stopped_by()));
  return CLI_EXIT_DONE;
}
