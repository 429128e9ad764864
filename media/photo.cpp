#include "photo.h"

#include <cstdio>
#include <string>

#include "log.h"
#include "media_files.h"

bool save_photo(std::span<const uint8_t> jpeg, std::string* saved_path) {
  std::string path;
  bool created = media_files_create(".jpg", &path);
  // The path goes back also when the file fails, so that the user can be
  // told which one.
  if (saved_path != nullptr) *saved_path = path;
  LOG_INFO(" F: velmoDlg,\tL: %d: file name :%s \n", 498, path.c_str());
  FILE* file = created ? fopen(path.c_str(), "wb+") : nullptr;
  if (file == nullptr) {
    LOG_ERROR(" F: velmoDlg,\tL: %d: Open file %s error. \n", 503, path.c_str());
    if (created) std::remove(path.c_str());
    return false;
  }
  size_t written = jpeg.empty() ? 0 : fwrite(jpeg.data(), 1, jpeg.size(), file);
  bool closed = fclose(file) == 0;
  if (written != jpeg.size() || !closed) {
    LOG_ERROR(" F: velmoDlg,\tL: %d: Write file %s error. \n", 507, path.c_str());
    return false;
  }
  return true;
}
