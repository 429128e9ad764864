/*
 * Implements snapshot, record and repair on top of the cli_stream helpers. Snapshot and record
 * start a RunningPreview, wait for a first frame, and pass frames through RawToJpeg, so raw
 * pictures become JPEG before they reach save_photo or the RV_ recorder. With --every, both hand
 * off to the time-lapse versions. Record links stop signals to the frame wait, tracks a silent
 * camera with SilenceWatch, and reads the recorder's files and last failure only after stopping
 * it. Repair runs avi_repair_file on each argument in turn.
 */
#include "cli_media.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>

#include "cli_output.h"
#include "cli_stream.h"
#include "cli_time_lapse.h"
#include "raw_converter.h"
#include "avi_repair.h"
#include "log.h"
#include "media_files.h"
#include "photo.h"
#include "shell.h"
#include "stop_signals.h"
#include "zudared.h"

namespace {

using Clock = CliClock;

constexpr int RECORD_FPS = 15;

}  // namespace

int cli_snapshot(const CliOptions& options, FILE* out) {
  if (options.every != 0) return cli_snapshot_every(options, out);
  RunningPreview preview;
  if (!preview.started) {
    fprintf(stderr, "%s\n", CLI_TEXT_PREVIEW_FAILED);
    return CLI_EXIT_FAILED;
  }
  // No signals are passed, so only the deadline ends this wait.
  Frame frame = first_frame(Clock::now() + std::chrono::seconds(options.seconds), nullptr);
  if (frame == nullptr) {
    fprintf(stderr, "no frame arrived from %s\n", options.camera.c_str());
    return CLI_EXIT_FAILED;
  }

  RawToJpeg raw;
  // The span points into `frame` or into `raw`'s buffer, so it is used only while both are alive.
  std::span<const uint8_t> jpeg = raw.jpeg_of(*frame);
  if (jpeg.empty()) {
    fprintf(stderr, "the raw picture could not be converted\n");
    return CLI_EXIT_FAILED;
  }

  std::string path;
  int error = 0;
  if (!save_photo(jpeg, &path, &error)) {
    fprintf(stderr, "the photo could not be saved in %s: %s\n", media_files_folder().c_str(), strerror(error));
    return CLI_EXIT_FAILED;
  }
  fprintf(out, "%s\n", path.c_str());
  return CLI_EXIT_DONE;
}

void cli_repair_media_folder() {
  // Recordings still in progress are locked and passed by.
  std::string folder = media_files_folder();
  if (!folder.empty()) {
    std::string repaired = avi_repair_summary(avi_repair_folder(folder));
    if (!repaired.empty()) fprintf(stderr, "%s\n", repaired.c_str());
  }
  // A file-size limit makes writes fail (reported) instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
}

int cli_record(const CliOptions& options, FILE* out) {
  if (options.every != 0) return cli_record_every(options, out);
  // What an earlier run that was killed left unfinished.
  cli_repair_media_folder();

  // SIGINT, SIGTERM and SIGHUP end the run as its time would: the watcher
  // wakes the frame wait, and is ended before the preview stops.
  StopSignals signals({SIGINT, SIGTERM, SIGHUP}, StopSignals::second_ignored);
  if (!signals.ok()) {
    fprintf(stderr, "cannot watch for signals: %s\n", strerror(errno));
    return CLI_EXIT_FAILED;
  }
  RunningPreview preview;
  if (!preview.started) {
    fprintf(stderr, "%s\n", CLI_TEXT_PREVIEW_FAILED);
    return CLI_EXIT_FAILED;
  }
  // Watching starts only once the preview runs, since the callback wakes preview_wait_frame.
  if (!signals.watch([] { preview_wake(); })) {
    fprintf(stderr, "cannot watch for signals: %s\n", strerror(errno));
    return CLI_EXIT_FAILED;
  }
  const auto seconds = std::chrono::seconds(options.seconds);

  // The stream's size is known with its first frame.
  Frame frame = first_frame(Clock::now() + seconds, &signals);
  if (frame == nullptr) {
    if (signals.caught() != 0) fprintf(stderr, "stopped by %s before the first frame\n", strsignal(signals.caught()));
    else fprintf(stderr, "no frame arrived from %s\n", options.camera.c_str());
    return CLI_EXIT_FAILED;
  }

  std::string path;
  int error = 0;
  if (!media_files_create(".avi", &path, &error)) {
    fprintf(stderr, "the recording could not be created: %s: %s\n", path.c_str(), strerror(error));
    return CLI_EXIT_FAILED;
  }
  // Raw frames are converted at RAW_WIDTH x RAW_HEIGHT; other streams take the size the library
  // reports.
  int width = RAW_WIDTH, height = RAW_HEIGHT;
  if (!is_raw(*frame)) {
    int format = 0;
    RV_GetVideoParams(&format, &width, &height);
  }
  RV_SetVideoParams(width, height, RECORD_FPS);
  if (RV_StartRecord(path.c_str()) != 1) {
    RecorderFailure failure;
    zudared_recorder().last_failure(&failure);
    // Removes the file media_files_create made, because the recorder did not take it.
    std::remove(path.c_str());
    fprintf(stderr, "the recording could not be created: %s: %s\n", path.c_str(), failure.reason.c_str());
    return CLI_EXIT_FAILED;
  }

  RawToJpeg raw;
  uint64_t offered = 0;
  // The recording time is counted from the first frame, not from the start of the run.
  auto end = Clock::now() + seconds;
  SilenceWatch silence(options.camera);
  // Also stops when the recorder ends on its own, such as after a write failure.
  while (signals.caught() == 0 && zudared_recorder().is_recording()) {
    if (frame != nullptr) {
      std::span<const uint8_t> jpeg = raw.jpeg_of(*frame);
      if (!jpeg.empty()) {
        // Only frames with a usable JPEG reach the recorder and are counted.
        RV_AddVideoData(jpeg.data(), int(jpeg.size()));
        offered++;
      }
      silence.frame_came();
    } else {
      silence.check();
    }
    if (Clock::now() >= end) break;
    // Waits at most until the next silence check or the end, whichever is first. A timeout yields
    // null, so the next round runs silence.check().
    frame.reset(preview_wait_frame(ms_until(silence.next_check(end))));
  }
  // Taken before the frame and the watcher are released, and reported after RV_StopRecord.
  const bool silent = silence.silent();
  frame.reset();
  // The preview is still needed by nobody: stop watching before it stops.
  signals.unwatch();
  RV_StopRecord();

  RecorderFailure failure;
  bool failed = zudared_recorder().last_failure(&failure);
  if (options.json) {
    QJsonArray files;
    for (const std::string& file : zudared_recorder().files()) files.append(cli_path_text(file));
    QJsonObject result{{"files", files},
                       {"width", width},
                       {"height", height},
                       {"fps", RECORD_FPS},
                       {"pictures", qint64(offered)},
                       {"ends_early", silent && !failed}};
    if (failed) result.insert("error", QString::fromStdString(failure.path + ": " + failure.reason));
    cli_print_json(out, result);
  } else {
    for (const std::string& file : zudared_recorder().files()) fprintf(out, "%s\n", file.c_str());
  }
  // A failure wins over an early end: exit 1, never CLI_EXIT_ENDS_EARLY.
  if (failed) {
    fprintf(stderr, "the recording stopped: %s: %s\n", failure.path.c_str(), failure.reason.c_str());
    return CLI_EXIT_FAILED;
  }
  fprintf(stderr, "recorded %d x %d at %d fps from %llu frames offered\n", width, height, RECORD_FPS,
          static_cast<unsigned long long>(offered));
  if (signals.caught() != 0) fprintf(stderr, "stopped by %s\n", strsignal(signals.caught()));
  if (silent) {
    // How long ago the last frame came, which is the part of the recording that holds no pictures.
    auto early = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - silence.last_frame_at()).count();
    fprintf(stderr, "the camera stopped sending: the recording ends %.1f s early\n", double(early) / 1000.0);
    return CLI_EXIT_ENDS_EARLY;
  }
  return CLI_EXIT_DONE;
}

namespace {

// The name of a repair's outcome in --json.
const char* status_name(AviRepairStatus status) {
  switch (status) {
    case AviRepairStatus::repaired: return "repaired";
    case AviRepairStatus::finished: return "finished";
    case AviRepairStatus::in_use: return "in_use";
    case AviRepairStatus::not_repairable: return "not_repairable";
    case AviRepairStatus::failed: return "failed";
  }
  // Reached only by a value outside the listed cases.
  return "failed";
}

}  // namespace

int cli_repair(const CliOptions& options, FILE* out) {
  int status = CLI_EXIT_DONE;
  QJsonArray files;
  for (const std::string& path : options.positional) {
    AviRepairResult result = avi_repair_file(path.c_str());
    // Only repaired and finished count as done; in_use, not_repairable and failed all turn the
    // exit code to 1 and keep it there.
    bool done = result.status == AviRepairStatus::repaired || result.status == AviRepairStatus::finished;
    if (!done) status = CLI_EXIT_FAILED;
    if (options.json) {
      QJsonObject file{{"path", cli_path_text(path)}, {"status", status_name(result.status)}};
      if (result.status == AviRepairStatus::repaired) file.insert("pictures", qint64(result.pictures));
      if (result.status == AviRepairStatus::failed) {
        file.insert("error", QString::fromLocal8Bit(strerror(result.error)));
      }
      files.append(file);
      // With --json, a successful file adds nothing more, while a failed one also gets a line on
      // standard error.
      if (done) continue;
    }
    // What went wrong goes to standard error, also with --json.
    FILE* to = done ? out : stderr;
    if (result.status == AviRepairStatus::repaired) {
      fprintf(to, "%s: repaired, %u pictures kept\n", path.c_str(), result.pictures);
    } else if (result.status == AviRepairStatus::failed) {
      fprintf(to, "%s: %s: %s\n", path.c_str(), avi_repair_status_text(result.status), strerror(result.error));
    } else {
      fprintf(to, "%s: %s\n", path.c_str(), avi_repair_status_text(result.status));
    }
  }
  if (options.json) cli_print_json(out, {{"files", files}});
  return status;
}
