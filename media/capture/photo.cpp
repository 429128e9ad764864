#include "photo.h"

#include <cstring>
#include <string>

#include "log.h"
#include "media_files.h"

bool save_photo(std::span<const uint8_t> jpeg, std::string* saved_path, int* error) {
  std::string path;
  bool begun = false;
  int failure = media_files_save(".jpg", jpeg, &path, &begun);
  // The path goes back also when the file fails, so that the user can be
  // told which one.
  if (saved_path != nullptr) *saved_path = path;
  if (error != nullptr) *error = failure;
  LOG_INFO(" F: velmoDlg,\tL: %d: file name :%s \n", 498, path.c_str());
  if (failure == 0) return true;
  if (!begun) {
    LOG_ERROR(" F: velmoDlg,\tL: %d: Open file %s error. \n", 503, path.c_str());
  } else {
    LOG_ERROR(" F: velmoDlg,\tL: %d: Write file %s error: %s \n", 507, path.c_str(), std::strerror(failure));
  }
  return false;
}
