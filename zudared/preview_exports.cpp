// The exported preview functions over the library's default Preview.
#include <cstring>
#include <new>

#include "shell.h"
#include "zudared.h"

namespace {

// The preview of RV_StartPreview; made there, destroyed by RV_StopPreview.
// Touched only by the thread that calls the preview functions.
Preview* default_preview = nullptr;

}  // namespace

Preview* zudared_preview() { return default_preview; }

StreamFrame* preview_wait_frame(int32_t timeout_ms) {
  return default_preview != nullptr ? default_preview->wait_frame(timeout_ms) : nullptr;
}

void preview_wake() {
  if (default_preview != nullptr) default_preview->wake();
}

extern "C" {

int RV_StartPreview(void) {
  if (default_preview != nullptr) return 0;
  default_preview = new (std::nothrow) Preview;
  if (default_preview == nullptr) return 0;
  // The receivers read a copy only: the exported buffer may change while
  // they run.
  char address[sizeof video_ip] = {};
  std::memcpy(address, video_ip, sizeof address - 1);
  return default_preview->start(address) ? 1 : 0;
}

void RV_StopPreview(void) {
  if (default_preview == nullptr) return;
  delete default_preview;  // stops it
  default_preview = nullptr;
}

int RV_GetVideoFrame(unsigned char* buffer, int64_t* stamp) {
  if (default_preview == nullptr) return 0;
  StreamFrame* frame = default_preview->take_frame();
  if (frame == nullptr) return 0;
  std::memcpy(buffer, frame->data, frame->size);
  // The stamp goes out as two 32-bit words, low word first.
  uint64_t bits = static_cast<uint64_t>(frame->stamp);
  uint32_t words[2] = {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
  std::memcpy(stamp, words, sizeof words);
  int size = static_cast<int>(frame->size);
  stream_frame_free(frame);
  return size;
}

int RV_GetVideoParams(int* format, int* width, int* height) {
  if (default_preview == nullptr) return 0;
  StreamParams params = default_preview->params();
  *format = params.format;
  *width = params.width;
  *height = params.height;
  return 1;
}

}  // extern "C"
