/*
 * Turns the camera's raw YUYV pictures into RGB24 through a scaler and buffers that are set up on
 * the first conversion, and compresses such RGB pictures to JPEG. raw_converter_to_rgb runs set_up
 * until it succeeds, copies the frame into the source buffer and scales it into the first plane of
 * rgb_frame. raw_converter_rgb then exposes that plane. raw_converter_to_jpeg uses no converter
 * state and writes to the caller's buffer only on success.
 */
#include "raw_converter.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "jpeg_encoder.h"
#include "log.h"

namespace {

constexpr int JPEG_QUALITY = 90;

// Makes whatever of the scaler and the two picture buffers is missing. A
// failed attempt leaves `ready` at 0 and keeps what it made, so that the next
// frame finishes the set-up.
int32_t set_up(RawConverter* conv) {
  // The size is fixed at the raw picture's, whatever the frame announces.
  conv->width = RAW_WIDTH;
  conv->height = RAW_HEIGHT;
  if (conv->scaler == nullptr) {
    conv->scaler = sws_getContext(conv->width, conv->height, AV_PIX_FMT_YUYV422, conv->width, conv->height,
                                  AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (conv->scaler == nullptr) {
      LOG_ERROR(" F: app_codec,\tL: %d: sws_getContext error. \n", 120);
      return 0;
    }
  }
  // A null first plane marks the source buffer as still missing, so a retry allocates only what
  // failed before.
  if (conv->src_data[0] == nullptr) {
    // Alignment 1 packs the rows (640 bytes for 320 pixels), so one memcpy of RAW_SIZE fills the
    // whole picture.
    int size = av_image_alloc(conv->src_data, conv->src_linesize, conv->width, conv->height, AV_PIX_FMT_YUYV422, 1);
    if (size < 0) {
      LOG_ERROR(" F: app_codec,\tL: %d: av_image_alloc src data error. \n", 124);
      return 0;
    }
    conv->src_size = size;
  }
  if (conv->rgb_frame == nullptr) conv->rgb_frame = av_frame_alloc();
  // The frame record and its pixel buffer are made separately; a frame whose buffer failed keeps
  // its record and retries only the allocation.
  if (conv->rgb_frame == nullptr ||
      (conv->rgb_frame->data[0] == nullptr &&
       av_image_alloc(conv->rgb_frame->data, conv->rgb_frame->linesize, conv->width, conv->height, AV_PIX_FMT_RGB24,
                      1) < 0)) {
    LOG_ERROR(" F: app_codec,\tL: %d: Could not allocate raw picture buffer. \n", 135);
    return -1;
  }
  // Set only once every piece exists; raw_converter_rgb returns nothing until then.
  conv->ready = 1;
  return 1;
}

}  // namespace

RawConverter* raw_converter_create() {
  // Zero-filled, so ready starts at 0 and the first conversion runs set_up.
  return static_cast<RawConverter*>(std::calloc(1, sizeof(RawConverter)));
}

void raw_converter_destroy(RawConverter* conv) {
  if (conv == nullptr) return;
  sws_freeContext(conv->scaler);
  av_freep(&conv->src_data[0]);
  if (conv->rgb_frame != nullptr) av_freep(&conv->rgb_frame->data[0]);
  av_frame_free(&conv->rgb_frame);
  std::free(conv);
}

int32_t raw_converter_to_rgb(RawConverter* conv, std::span<const uint8_t> raw) {
  if (conv == nullptr) return 0;
  // Checked before set_up, so a short frame does not trigger any allocation.
  if (raw.size() < RAW_SIZE) {
    LOG_WARN(" F: app_codec,\tL: %d: raw frame too short: %zu bytes. \n", 141, raw.size());
    return 0;
  }
  if (conv->ready == 0) {
    int32_t result = set_up(conv);
    if (result != 1) return result;
  }
  // A longer frame is cut to one picture.
  std::memcpy(conv->src_data[0], raw.data(), RAW_SIZE);
  // sws_scale returns the number of output rows, 240 on success, which callers compare against
  // RAW_HEIGHT.
  return sws_scale(conv->scaler, conv->src_data, conv->src_linesize, 0, conv->height, conv->rgb_frame->data,
                   conv->rgb_frame->linesize);
}

std::span<const uint8_t> raw_converter_rgb(const RawConverter* conv) {
  if (conv == nullptr || conv->ready == 0) return {};
  // The RGB buffer was allocated with alignment 1, so its rows are exactly 960 bytes and the
  // picture is one block of RAW_RGB_SIZE bytes.
  return {conv->rgb_frame->data[0], RAW_RGB_SIZE};
}

int32_t raw_converter_to_jpeg(std::span<const uint8_t> rgb, std::span<uint8_t> out) {
  if (rgb.size() < RAW_RGB_SIZE) {
    LOG_ERROR(" F: app_codec,\tL: %d: rgb picture too short: %zu bytes. \n", 151, rgb.size());
    return 0;
  }
  JpegEncodeOptions options;
  options.quality = JPEG_QUALITY;
  std::vector<uint8_t> jpeg;
  std::string error;
  // Top row first, so that the photo shows the picture as the panel does.
  if (!jpeg_encode({rgb.data(), RAW_WIDTH, RAW_HEIGHT, RAW_RGB_LINESIZE}, options, &jpeg, &error)) {
    LOG_ERROR(" F: app_codec,\tL: %d: jpeg error: %s. \n", 158, error.c_str());
    return 0;
  }
  // The size is checked before the copy, so a JPEG that is too large leaves `out` untouched.
  if (jpeg.size() > out.size()) {
    LOG_ERROR(" F: app_codec,\tL: %d: jpeg size %lu is larger than the buffer (%zu). \n", 175,
              static_cast<unsigned long>(jpeg.size()), out.size());
    return 0;
  }
  std::memcpy(out.data(), jpeg.data(), jpeg.size());
  return int32_t(jpeg.size());
}
