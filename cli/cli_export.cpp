/*
 * Exports the one recording named on the command line into the container chosen by --to. It passes
 * export_recording a callback that redraws ProgressLine and also returns whether to go on, so a
 * caught SIGINT or SIGTERM makes the next callback return false and the export comes back
 * cancelled. The progress line is ended before any result or error is printed, and the outcome
 * maps to the shared exit codes.
 */
#include "cli_export.h"

#include <signal.h>
#include <unistd.h>

#include <cinttypes>

#include <QJsonObject>

#include "cli_output.h"
#include "recording_export.h"
#include "stop_signals.h"

namespace {

// The progress on standard error: one line rewritten in place on a
// terminal, else a line at every tenth of the way (or every 100 pictures when
// the recording does not say how many it holds).
class ProgressLine {
 public:
  explicit ProgressLine(const std::string& path) : path_(path), terminal_(isatty(STDERR_FILENO) == 1) {}

  void show(int64_t done, int64_t total) {
    if (terminal_) {
      if (total > 0) {
        // Integer percent: done 37 of total 250 gives 3700 / 250 = 14 %.
        fprintf(stderr, "\rexporting %s: %" PRId64 " of %" PRId64 " pictures (%d %%)", path_.c_str(), done, total,
                int(done * 100 / total));
      } else {
        fprintf(stderr, "\rexporting %s: %" PRId64 " pictures", path_.c_str(), done);
      }
      shown_ = true;
      return;
    }
    // Rounds each tenth up. With total 250, the first line waits for done 25 ((250 + 9) / 10) and
    // the second for 50. With no total, the thresholds are 100, 200, 300 pictures.
    int64_t step = total > 0 ? (total * (tenths_ + 1) + 9) / 10 : (tenths_ + 1) * 100;
    // The last picture (done == total) always prints, even below the next threshold.
    if (done < step && done != total) return;
    tenths_++;
    if (total > 0) {
      fprintf(stderr, "exporting %s: %" PRId64 " of %" PRId64 " pictures (%d %%)\n", path_.c_str(), done, total,
              int(done * 100 / total));
    } else {
      fprintf(stderr, "exporting %s: %" PRId64 " pictures\n", path_.c_str(), done);
    }
  }

  // Ends the line rewritten in place.
  void end() {
    if (shown_) fputc('\n', stderr);
    shown_ = false;
  }

 private:
  std::string path_;
  bool terminal_;
  bool shown_ = false;
  int64_t tenths_ = 0;
};

}  // namespace

int cli_export(const CliOptions& options, FILE* out) {
  ExportContainer container = ExportContainer::mp4;
  if (!export_container_parse(options.to, &container)) {
    fprintf(stderr, "velmo-cli: --to wants mp4 or mkv, not '%s'\n", options.to.c_str());
    return CLI_EXIT_USAGE;
  }
  // Ctrl+C or SIGTERM cancels the export.
  StopSignals signals({SIGINT, SIGTERM}, StopSignals::second_ignored);
  const std::string& avi = options.positional[0];
  ProgressLine line(avi);
  ExportResult result = export_recording(avi, container, [&](int64_t done, int64_t total) {
    line.show(done, total);
    return signals.caught() == 0;
  });
  // Closes the in-place line so the result or error text starts on a line of its own.
  line.end();
  if (result.cancelled) {
    fprintf(stderr, "velmo-cli: export of %s cancelled; no file was made\n", avi.c_str());
    return CLI_EXIT_FAILED;
  }
  if (!result.ok) {
    fprintf(stderr, "velmo-cli: export failed: %s\n", result.error.c_str());
    return CLI_EXIT_FAILED;
  }
  if (options.json) {
    cli_print_json(out, {{"path", cli_path_text(result.path)},
                         {"format", export_container_extension(container)},
                         {"pictures", qint64(result.pictures)},
                         {"width", result.width},
                         {"height", result.height}});
  } else {
    fprintf(out, "%s\n", result.path.c_str());
  }
  return CLI_EXIT_DONE;
}
