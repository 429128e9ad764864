/*
 * Forks a child that records to `path`, adding one frame per byte the parent writes to the go pipe
 * and sending back the recorder's video frame count after each. The parent lets a random number of
 * frames through, sends one more go-ahead, then kills the child with SIGKILL after a short random
 * delay and returns the last count it received.
 */
#include "killed_recording.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

#include "recorder.h"
#include "shell.h"
#include "zudared.h"

namespace {

// The child: a recording that goes on one frame per byte read from `go`.
[[noreturn]] void record_in_child(const std::string& path, const std::vector<std::vector<uint8_t>>& frames,
                                  int frames_max, int go, int reports) {
  // Static so that the captureless lambda can read it; each frame advances it 66 ms, about the 15
  // frames a second set below.
  static uint32_t now = 1000;
  zudared_recorder().now_ms = [] { return now; };
  RV_SetVideoParams(640, 480, 15);
  if (RV_StartRecord(path.c_str()) != 1) _exit(1);
  char ahead = 0;
  for (int k = 0; k < frames_max && read(go, &ahead, 1) == 1; k++) {
    now += 66;
    const auto& frame = frames[size_t(k) % frames.size()];
    RV_AddVideoData(frame.data(), int(frame.size()));
    int32_t written = zudared_recorder().file->video_frames;
    if (write(reports, &written, sizeof written) != sizeof written) _exit(1);
  }
  _exit(0);
}

}  // namespace

int32_t record_and_kill(const std::string& path, const std::vector<std::vector<uint8_t>>& frames, int frames_max,
                        std::mt19937& random) {
  std::filesystem::remove(path);
  int go[2], reports[2];
  if (pipe(go) != 0) return -1;
  if (pipe(reports) != 0) {
    close(go[0]);
    close(go[1]);
    return -1;
  }
  pid_t child = fork();
  if (child == 0) {
    close(go[1]);
    close(reports[0]);
    record_in_child(path, frames, frames_max, go[0], reports[1]);
  }
  close(go[0]);
  close(reports[1]);
  bool ok = child > 0;
  // The target lies in 1 to frames_max − 1, so frames_max must be at least 2.
  int target = std::uniform_int_distribution<int>(1, frames_max - 1)(random);
  int32_t reported = 0, value = 0;
  for (int k = 0; k < target && ok; k++) {
    ok = write(go[1], "g", 1) == 1 && read(reports[0], &value, sizeof value) == ssize_t(sizeof value);
    reported = value;
  }
  // The extra go-ahead lets the kill land while the child may be adding frame target + 1.
  ok = ok && write(go[1], "g", 1) == 1;
  if (child > 0) {
    timespec jitter{0, std::uniform_int_distribution<long>(0, 80000)(random)};
    nanosleep(&jitter, nullptr);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // What the child reported after the last go-ahead, before it died.
    while (read(reports[0], &value, sizeof value) == sizeof value) reported = value;
  }
  close(go[1]);
  close(reports[0]);
  // -1 when fork or any pipe step failed.
  return ok ? reported : -1;
}
