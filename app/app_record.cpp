#include "app_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "live_view.h"
#include "log.h"
#include "media_files.h"
#include "recorder.h"

bool app_record_start(LiveView& view, std::string* path, std::string* reason) {
  int error = 0;
  bool created = media_files_create(".avi", path, &error);
  LOG_INFO(" F: velmoDlg,\tL: %d: file name :%s \n", 791, path->c_str());
  if (!created) {
    *reason = std::strerror(error);
    LOG_ERROR("record: cannot create %s: %s\n", path->c_str(), reason->c_str());
    return false;
  }
  view.recorder().set_video_params(view.video_width(), view.video_height(), APP_RECORD_FPS);
  if (view.recorder().start(path->c_str()) == 0) {
    // The recorder has logged why.
    RecorderFailure failure;
    *reason = view.recorder().last_failure(&failure) ? failure.reason : std::string();
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);  // the empty file taken for the name
    return false;
  }
  // Only now, with the file open: the decode thread feeds the recorder from
  // its next picture on.
  view.record().set_enabled(true);
  return true;
}

void app_record_stop(LiveView& view) {
  view.record().set_enabled(false);
  view.recorder().stop();
}

int64_t app_record_file_pictures(const std::string& path) {
  // "RIFF" size "AVI " "LIST" size "hdrl" "avih" size, then the main header,
  // whose fifth field is the number of frames.
  uint8_t head[52];
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got != sizeof head || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "AVI ", 4) != 0 ||
      std::memcmp(head + 24, "avih", 4) != 0) {
    return -1;
  }
  return int64_t(head[48]) | int64_t(head[49]) << 8 | int64_t(head[50]) << 16 | int64_t(head[51]) << 24;
}

bool app_record_saved(LiveView& view, std::string* last_path, uint32_t* pictures) {
  uint64_t total = 0;
  last_path->clear();
  for (const std::string& path : view.recorder().files()) {
    int64_t count = app_record_file_pictures(path);
    if (count < 0) continue;
    total += uint64_t(count);
    *last_path = path;
  }
  *pictures = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
  return !last_path->empty();
}
