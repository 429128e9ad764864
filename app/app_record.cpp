#include "app_record.h"

#include <cstdio>
#include <filesystem>

#include "decode_thread.h"
#include "media_files.h"
#include "recorder.h"

namespace {

constexpr int32_t RECORD_FPS = 15;

}  // namespace

bool app_record_running() { return recording.load(std::memory_order_relaxed) == 1; }

bool app_record_video_seen() { return video_width.load(std::memory_order_relaxed) >= 1; }

bool app_record_start(std::string* path) {
  bool created = media_files_create(".avi", path);
  printf(" F: velmoDlg,\tL: %d: file name :%s \n", 791, path->c_str());
  if (!created) {
    printf("record: cannot create %s\n", path->c_str());
    return false;
  }
  recorder_set_video_params(video_width.load(std::memory_order_relaxed),
                            video_height.load(std::memory_order_relaxed), RECORD_FPS);
  if (recorder_start(path->c_str()) == 0) {
    printf("record: cannot create %s\n", path->c_str());
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);  // the empty file taken for the name
    return false;
  }
  // Only now, with the file open: the decode thread feeds the recorder as
  // soon as it sees the flag.
  recording.store(1, std::memory_order_relaxed);
  return true;
}

void app_record_stop() {
  recorder_stop();
  recording.store(0, std::memory_order_relaxed);
}
