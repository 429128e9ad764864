#include "capture_sinks.h"

#include <span>

#include "photo.h"
#include "recorder.h"

void PhotoSink::take_picture(const uint8_t* jpeg, int32_t length) {
  // Taken with an exchange, so that a press made while this picture is
  // being saved asks for the next one.
  if (length <= 0 || !armed_.exchange(false, std::memory_order_relaxed)) return;
  std::string path;
  int error = 0;
  bool saved = save_photo(std::span<const uint8_t>(jpeg, size_t(length)), &path, &error);
  if (done_) done_(saved, path, error);
}

void RecordSink::take_picture(const uint8_t* jpeg, int32_t length) { recorder_.add_frame(jpeg, length); }
