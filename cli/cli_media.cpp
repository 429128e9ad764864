#include "cli_media.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app_codec.h"
#include "avi_repair.h"
#include "log.h"
#include "media_files.h"
#include "photo.h"
#include "preview.h"
#include "recorder.h"
#include "zudared.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RAW_FORMAT = 4;
constexpr int RECORD_FPS = 15;
// A camera silent for longer than this is warned about.
constexpr auto SILENCE_WARNING = std::chrono::seconds(3);

// The preview for as long as the object lives.
struct Preview {
  bool started = RV_StartPreview() == 1;
  ~Preview() { RV_StopPreview(); }
};

struct FrameDeleter {
  void operator()(StreamFrame* frame) const { stream_frame_free(frame); }
};
using Frame = std::unique_ptr<StreamFrame, FrameDeleter>;

int32_t ms_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : int32_t(std::min<int64_t>(left, INT32_MAX));
}

// A raw picture, not a JPEG: the camera's format 4 and no JPEG start marker.
bool is_raw(const StreamFrame& frame) {
  bool jpeg = frame.size >= 2 && frame.data[0] == 0xFF && frame.data[1] == 0xD8;
  return frame.format == RAW_FORMAT && !jpeg;
}

// Raw pictures made into JPEGs with the program's own conversion.
class RawToJpeg {
 public:
  RawToJpeg() : conv_(app_codec_create()), jpeg_(APP_CODEC_JPEG_BLOCK) {}
  ~RawToJpeg() { app_codec_destroy(conv_); }
  RawToJpeg(const RawToJpeg&) = delete;
  RawToJpeg& operator=(const RawToJpeg&) = delete;

  // The JPEG of one raw frame; empty when it cannot be converted.
  std::span<const uint8_t> convert(const StreamFrame& frame) {
    if (conv_ == nullptr || app_codec_to_rgb(conv_, {frame.data, frame.size}) != APP_CODEC_HEIGHT) return {};
    int32_t size = app_codec_to_jpeg(app_codec_rgb(conv_), jpeg_);
    return size > 0 ? std::span<const uint8_t>(jpeg_.data(), size_t(size)) : std::span<const uint8_t>();
  }

 private:
  RawConverter* conv_;
  std::vector<uint8_t> jpeg_;
};

// SIGINT, SIGTERM and SIGHUP end the run as its time would. They are blocked
// in every thread (before the preview's threads start, which inherit that)
// and read from a signalfd by a watcher thread, which wakes the frame wait.
// The watcher is joined before the preview stops.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, sig);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    signal_fd_ = signalfd(-1, &set_, SFD_CLOEXEC);
    wake_fd_ = eventfd(0, EFD_CLOEXEC);
  }
  ~StopSignals() {
    join();
    if (signal_fd_ >= 0) close(signal_fd_);
    if (wake_fd_ >= 0) close(wake_fd_);
    // A signal that came after the watcher ended stays pending, unseen.
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool ok() const { return signal_fd_ >= 0 && wake_fd_ >= 0; }

  // Starts watching; a signal then wakes preview_wait_frame.
  void start() {
    if (ok()) watcher_ = std::thread([this] { watch(); });
  }

  void join() {
    if (!watcher_.joinable()) return;
    uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) < 0) LOG_WARN("cannot wake the signal watcher: %s\n", strerror(errno));
    watcher_.join();
  }

  // The signal that asked to stop, or 0.
  int caught() const { return caught_.load(); }

 private:
  void watch() {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    while (poll(fds, 2, -1) >= 0 || errno == EINTR) {
      if (fds[1].revents != 0) return;
      signalfd_siginfo info{};
      if (fds[0].revents != 0 && read(signal_fd_, &info, sizeof info) == sizeof info) {
        caught_ = int(info.ssi_signo);
        preview_wake();
      }
    }
  }

  sigset_t set_{};
  sigset_t old_{};
  int signal_fd_ = -1;
  int wake_fd_ = -1;
  std::thread watcher_;
  std::atomic<int> caught_{0};
};

// The first frame before `deadline`; null when none came or a signal asked to stop.
Frame first_frame(Clock::time_point deadline, const StopSignals* signals) {
  while (signals == nullptr || signals->caught() == 0) {
    int32_t left = ms_until(deadline);
    Frame frame(preview_wait_frame(left));
    if (frame != nullptr || left == 0) return frame;
  }
  return nullptr;
}

}  // namespace

int cli_snapshot(const CliOptions& options, FILE* out) {
  Preview preview;
  if (!preview.started) {
    fprintf(out, "start preview fail, try again.\n");
    return 2;
  }
  Frame frame = first_frame(Clock::now() + std::chrono::seconds(options.seconds), nullptr);
  if (frame == nullptr) {
    fprintf(out, "no frame arrived from %s\n", options.camera.c_str());
    return 1;
  }

  std::span<const uint8_t> jpeg(frame->data, frame->size);
  RawToJpeg raw;
  if (is_raw(*frame)) {
    jpeg = raw.convert(*frame);
    if (jpeg.empty()) {
      fprintf(out, "the raw picture could not be converted\n");
      return 1;
    }
  }

  std::string path;
  int error = 0;
  if (!save_photo(jpeg, &path, &error)) {
    fprintf(out, "the photo could not be saved in %s: %s\n", media_files_folder().c_str(), strerror(error));
    return 1;
  }
  fprintf(out, "%s\n", path.c_str());
  return 0;
}

int cli_record(const CliOptions& options, FILE* out) {
  // What an earlier run that was killed left unfinished; recordings still in
  // progress are locked and passed by.
  std::string folder = media_files_folder();
  if (!folder.empty()) {
    std::string repaired = avi_repair_summary(avi_repair_folder(folder));
    if (!repaired.empty()) fprintf(stderr, "%s\n", repaired.c_str());
  }
  // A file-size limit makes writes fail (reported) instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);

  StopSignals signals;
  if (!signals.ok()) {
    fprintf(out, "cannot watch for signals: %s\n", strerror(errno));
    return 1;
  }
  Preview preview;
  if (!preview.started) {
    fprintf(out, "start preview fail, try again.\n");
    return 2;
  }
  signals.start();
  const auto seconds = std::chrono::seconds(options.seconds);

  // The stream's size is known with its first frame.
  Frame frame = first_frame(Clock::now() + seconds, &signals);
  if (frame == nullptr) {
    if (signals.caught() != 0) fprintf(out, "stopped by %s before the first frame\n", strsignal(signals.caught()));
    else fprintf(out, "no frame arrived from %s\n", options.camera.c_str());
    return 1;
  }

  std::string path;
  int error = 0;
  if (!media_files_create(".avi", &path, &error)) {
    fprintf(out, "the recording could not be created: %s: %s\n", path.c_str(), strerror(error));
    return 1;
  }
  int width = APP_CODEC_WIDTH, height = APP_CODEC_HEIGHT;
  if (!is_raw(*frame)) {
    int format = 0;
    RV_GetVideoParams(&format, &width, &height);
  }
  RV_SetVideoParams(width, height, RECORD_FPS);
  if (RV_StartRecord(path.c_str()) != 1) {
    RecorderFailure failure;
    recorder_last_failure(&failure);
    std::remove(path.c_str());
    fprintf(out, "the recording could not be created: %s: %s\n", path.c_str(), failure.reason.c_str());
    return 1;
  }

  RawToJpeg raw;
  uint64_t offered = 0;
  auto end = Clock::now() + seconds;
  auto last_frame_at = Clock::now();
  bool silent = false;
  while (signals.caught() == 0 && recorder_is_recording()) {
    if (frame != nullptr) {
      std::span<const uint8_t> jpeg(frame->data, frame->size);
      if (is_raw(*frame)) jpeg = raw.convert(*frame);
      if (!jpeg.empty()) {
        RV_AddVideoData(jpeg.data(), int(jpeg.size()));
        offered++;
      }
      if (silent) fprintf(stderr, "frames from %s again\n", options.camera.c_str());
      silent = false;
      last_frame_at = Clock::now();
    } else if (!silent && Clock::now() - last_frame_at >= SILENCE_WARNING) {
      fprintf(stderr, "warning: no frame from %s for %lld s\n", options.camera.c_str(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(SILENCE_WARNING).count()));
      silent = true;
    }
    if (Clock::now() >= end) break;
    auto wake = silent ? end : std::min(end, last_frame_at + SILENCE_WARNING);
    frame.reset(preview_wait_frame(ms_until(wake)));
  }
  frame.reset();
  // The preview is still needed by nobody: stop watching before it stops.
  signals.join();
  RV_StopRecord();

  for (const std::string& file : recorder_files()) fprintf(out, "%s\n", file.c_str());
  RecorderFailure failure;
  if (recorder_last_failure(&failure)) {
    fprintf(out, "the recording stopped: %s: %s\n", failure.path.c_str(), failure.reason.c_str());
    return 1;
  }
  fprintf(out, "recorded %d x %d at %d fps from %llu frames offered\n", width, height, RECORD_FPS,
          static_cast<unsigned long long>(offered));
  if (signals.caught() != 0) fprintf(stderr, "stopped by %s\n", strsignal(signals.caught()));
  if (silent) {
    auto early = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_frame_at).count();
    fprintf(stderr, "the camera stopped sending: the recording ends %.1f s early\n", double(early) / 1000.0);
    return CLI_RECORD_ENDS_EARLY;
  }
  return 0;
}

int cli_repair(const CliOptions& options, FILE* out) {
  if (options.positional.empty()) {
    fprintf(stderr, "velmo-cli: repair needs one or more files\n");
    return 2;
  }
  int status = 0;
  for (const std::string& path : options.positional) {
    AviRepairResult result = avi_repair_file(path.c_str());
    switch (result.status) {
      case AviRepairStatus::repaired:
        fprintf(out, "%s: repaired, %u pictures kept\n", path.c_str(), result.pictures);
        break;
      case AviRepairStatus::finished:
        fprintf(out, "%s: %s\n", path.c_str(), avi_repair_status_text(result.status));
        break;
      case AviRepairStatus::failed:
        fprintf(out, "%s: %s: %s\n", path.c_str(), avi_repair_status_text(result.status), strerror(result.error));
        status = 1;
        break;
      default:
        fprintf(out, "%s: %s\n", path.c_str(), avi_repair_status_text(result.status));
        status = 1;
    }
  }
  return status;
}
