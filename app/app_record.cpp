#include "app_record.h"

#include <cstring>
#include <filesystem>

#include "app_preview.h"
#include "live_view.h"
#include "log.h"
#include "media_files.h"
#include "recorder.h"

namespace {

constexpr int32_t RECORD_FPS = 15;

}  // namespace

bool app_record_running() { return app_live_view().record().enabled(); }

bool app_record_video_seen() { return app_live_view().video_width() >= 1; }

bool app_record_start(std::string* path, std::string* reason) {
  int error = 0;
  bool created = media_files_create(".avi", path, &error);
  LOG_INFO(" F: velmoDlg,\tL: %d: file name :%s \n", 791, path->c_str());
  if (!created) {
    *reason = std::strerror(error);
    LOG_ERROR("record: cannot create %s: %s\n", path->c_str(), reason->c_str());
    return false;
  }
  const LiveView& view = app_live_view();
  recorder_set_video_params(view.video_width(), view.video_height(), RECORD_FPS);
  if (recorder_start(path->c_str()) == 0) {
    // The recorder has logged why.
    RecorderFailure failure;
    *reason = recorder_last_failure(&failure) ? failure.reason : std::string();
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);  // the empty file taken for the name
    return false;
  }
  // Only now, with the file open: the decode thread feeds the recorder from
  // its next picture on.
  app_live_view().record().set_enabled(true);
  return true;
}

void app_record_stop() {
  app_live_view().record().set_enabled(false);
  recorder_stop();
}
