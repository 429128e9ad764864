#include "decode_thread.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include <SDL_pixels.h>

#include "app_codec.h"
#include "app_queue.h"
#include "decoder.h"
#include "photo.h"
#include "platform.h"
#include "sdl_display.h"
#include "stream_context.h"

std::atomic<uint8_t> decode_running{0};
std::atomic<int32_t> video_width{0};
std::atomic<int32_t> video_height{0};
std::atomic<uint8_t> photo_request{0};
std::atomic<uint8_t> recording{0};
std::atomic<int32_t> last_decoded_width{0};
std::atomic<int32_t> last_decoded_height{0};
std::atomic<uint32_t> taken_frame_index{0};

namespace {

constexpr uint32_t IDLE_SLEEP_MS = 5;

}  // namespace

int decode_thread_proc(DecodeTarget target) {
  // Every frame is copied here and its record freed at once; allocated once
  // per run, so that no frame costs an allocation.
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[FRAME_BUFFER_SIZE]);
  if (work == nullptr) {
    printf("decode thread: no memory for the work buffer.\n");
    return 0;
  }
  while (decode_running.load(std::memory_order_relaxed) == 1) {
    StreamContext* ctx = stream_context;
    if (ctx == nullptr || ctx->queue == nullptr || !app_queue_has_frame(ctx->queue)) {
      platform_sleep_ms(IDLE_SLEEP_MS);
      continue;
    }
    StreamFrame* frame = app_queue_pop(ctx->queue);
    if (frame == nullptr) {
      platform_sleep_ms(IDLE_SLEEP_MS);
      continue;
    }
    // The frame's own format code chooses the path: the context's may
    // already belong to a newer frame.
    int32_t format = frame->format;
    uint32_t length = frame->size;
    taken_frame_index.store(frame->index, std::memory_order_relaxed);
    if (length > FRAME_BUFFER_SIZE) {
      printf("decode thread: frame of %u bytes dropped.\n", length);
      stream_frame_free(frame);
      continue;
    }
    std::memcpy(work.get(), frame->data, length);
    stream_frame_free(frame);
    if (length == 0) {
      platform_sleep_ms(IDLE_SLEEP_MS);
      continue;
    }
    video_width.store(ctx->width.load(std::memory_order_relaxed), std::memory_order_relaxed);
    video_height.store(ctx->height.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (format == FORMAT_RAW_YUYV) {
      show_raw_frame(target, work.get(), int32_t(length));
    } else {
      show_compressed_frame(target, work.get(), int32_t(length));
    }
  }
  // The renderer and texture were made on this thread and go with it.
  sdl_display_thread_exit();
  return 0;
}

void show_raw_frame(const DecodeTarget& target, const uint8_t* bytes, int32_t length) {
  RawConverter* converter = raw_converter;
  if (bytes == nullptr || length <= 0 || converter == nullptr) return;
  // A frame that does not hold a whole picture leaves no new picture to
  // compress or draw (app_codec reports it).
  if (app_codec_to_rgb(converter, std::span<const uint8_t>(bytes, size_t(length))) != APP_CODEC_HEIGHT) return;
  std::span<const uint8_t> rgb = app_codec_rgb(converter);

  // Sized for any picture's JPEG, so that no picture is dropped.
  std::unique_ptr<uint8_t[]> jpeg(new (std::nothrow) uint8_t[APP_CODEC_JPEG_BLOCK]);
  int32_t size = 0;
  if (jpeg != nullptr) size = app_codec_to_jpeg(rgb, std::span<uint8_t>(jpeg.get(), APP_CODEC_JPEG_BLOCK));
  printf(" F: velmoDlg,\tL: %d: jpeg size is %d \n", 601, size);
  // Hand-off point: the JPEG serves a pending photo request; without one the
  // request waits for the next picture.
  if (size > 0 && photo_request.exchange(0, std::memory_order_relaxed) == 1) {
    save_photo(std::span<const uint8_t>(jpeg.get(), size_t(size)));
  }
  jpeg.reset();

  sdl_display_fit(target.native_window, APP_CODEC_WIDTH, APP_CODEC_HEIGHT, SDL_PIXELFORMAT_RGB24);
  sdl_display_present(rgb.data(), APP_CODEC_RGB_LINESIZE);
}
