#include "app_preview.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "decode_thread.h"
#include "decoder.h"
#include "sdl_display.h"
#include "zudared.h"

namespace {

// The decode thread; not joinable when none exists.
std::thread decode_thread;

}  // namespace

bool app_preview_start(const char* address, uint64_t native_window) {
  size_t length = std::strlen(address);
  if (length >= sizeof video_ip) {
    printf("start preview: the address '%s' is too long.\n", address);
    return false;
  }
  // The receive threads read the addresses: set them before they start.
  std::memcpy(video_ip, address, length + 1);
  std::memcpy(command_ip, address, length + 1);
  if (RV_StartPreview() == 0) return false;

  decoder_init();
  decode_running.store(1, std::memory_order_relaxed);
  try {
    decode_thread = std::thread(decode_thread_proc, DecodeTarget{native_window});
  } catch (const std::system_error& error) {
    // The preview stays as it is: nothing is drawn, and Stop still returns
    // to idle.
    printf("start preview: the decode thread cannot be started (%s).\n", error.what());
  }
  return true;
}

void app_preview_stop() {
  decode_running.store(0, std::memory_order_relaxed);
  if (decode_thread.joinable()) decode_thread.join();
  // Only now: the stream context and its queue are read by the decode thread
  // without a lock.
  RV_StopPreview();
  decoder_deinit();
  sdl_display_deinit();
  video_width.store(0, std::memory_order_relaxed);
  // The threads of a preview (decode, receivers, the renderer's) leave their
  // freed memory in the C library's per-thread pools; give it back, so that
  // the program's size stays flat over Stop and Start.
  malloc_trim(0);
}

bool app_preview_running() { return decode_thread.joinable(); }

void app_preview_request_photo() {
  photo_request.store(1, std::memory_order_relaxed);
  printf(" F: velmoDlg,\tL: %d: Your pressed the take photo button. \n", 734);
}
