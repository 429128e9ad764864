/*
 * Converts full-range IYUV pictures into ARGB texture memory with one libswscale context, kept for
 * the last picture size and rebuilt when the size changes.
 */
#include "yuv_to_argb.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "log.h"

namespace {

// ARGB8888 as SDL means it: a 32-bit value per pixel, so its bytes lie
// B, G, R, A on a little-endian machine.
constexpr AVPixelFormat ARGB_IN_MEMORY =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;

SwsContext* make_converter(int32_t width, int32_t height) {
  SwsContext* scaler = sws_alloc_context();
  if (scaler == nullptr) return nullptr;
  // Source and destination sizes match, so only the colour format changes. Range 1 is full range
  // on both sides, so luma 0..255 is not squeezed into 16..235.
  av_opt_set_int(scaler, "srcw", width, 0);
  av_opt_set_int(scaler, "srch", height, 0);
  av_opt_set_int(scaler, "src_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(scaler, "src_range", 1, 0);
  av_opt_set_int(scaler, "dstw", width, 0);
  av_opt_set_int(scaler, "dsth", height, 0);
  av_opt_set_int(scaler, "dst_format", ARGB_IN_MEMORY, 0);
  av_opt_set_int(scaler, "dst_range", 1, 0);
  // Nothing is scaled, so the cheapest filter is asked for.
  av_opt_set_int(scaler, "sws_flags", SWS_POINT, 0);
  if (sws_init_context(scaler, nullptr, nullptr) < 0) {
    sws_freeContext(scaler);
    return nullptr;
  }
  return scaler;
}

}  // namespace

YuvToArgb::~YuvToArgb() { sws_freeContext(scaler_); }

bool YuvToArgb::takes(int32_t width, int32_t height) {
  // 1280 x 720 passes; 1366 x 768 fails, as 1366 is 6 over a multiple of 16.
  return width > 0 && height > 0 && width % 16 == 0 && height % 2 == 0 && width <= 16384 && height <= 16384;
}

bool YuvToArgb::convert(const Picture& picture, uint8_t* out, int32_t pitch) {
  // Each pixel takes 4 bytes, so a 640-pixel row needs a pitch of at least 2560.
  if (picture.kind != PICTURE_IYUV || !takes(picture.width, picture.height) || out == nullptr ||
      pitch < picture.width * 4) {
    return false;
  }
  // A size libswscale has no converter for is tried and reported once.
  if (width_ != picture.width || height_ != picture.height) {
    sws_freeContext(scaler_);
    scaler_ = make_converter(picture.width, picture.height);
    width_ = picture.width;
    height_ = picture.height;
    if (scaler_ == nullptr) {
      LOG_ERROR("yuv_to_argb: libswscale has no converter for a %dx%d picture\n", picture.width, picture.height);
    }
  }
  if (scaler_ == nullptr) return false;
  const uint8_t* const planes[3] = {picture.plane[0], picture.plane[1], picture.plane[2]};
  const int strides[3] = {picture.pitch[0], picture.pitch[1], picture.pitch[2]};
  uint8_t* const to[1] = {out};
  const int to_strides[1] = {pitch};
  // sws_scale returns the count of output rows written, so anything short of the picture's height
  // is a failure.
  return sws_scale(scaler_, planes, strides, 0, picture.height, to, to_strides) == picture.height;
}
