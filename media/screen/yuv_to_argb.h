// yuv_to_argb: full-range planar 4:2:0 (an IYUV Picture) to 32-bit ARGB of the
// same size, converted as SDL's JPEG mode converts it (BT.601, full range).
// The screen uses it where SDL draws in software: libswscale's vector code
// converts a picture several times faster than SDL's own upload of an IYUV
// texture, and writes straight into the texture's pixels.
#pragma once

#include <cstdint>

#include "picture.h"

struct SwsContext;

class YuvToArgb {
 public:
  YuvToArgb() = default;
  ~YuvToArgb();
  YuvToArgb(const YuvToArgb&) = delete;
  YuvToArgb& operator=(const YuvToArgb&) = delete;

  // True for the sizes it converts: rows a multiple of 16 pixels long, an
  // even count of them (libswscale's vector code writes whole blocks of
  // pixels, beyond a shorter row, and smooths an odd last chroma row). The
  // decoder's pictures of common camera sizes are such.
  static bool takes(int32_t width, int32_t height);

  // Converts the IYUV `picture` into `out`, rows of `pitch` bytes, pixels in
  // the machine's order of a 32-bit 0xAARRGGBB (SDL_PIXELFORMAT_ARGB8888),
  // alpha opaque. False for any other picture or size, or when libswscale has
  // no converter for it (nothing is written then).
  bool convert(const Picture& picture, uint8_t* out, int32_t pitch);

 private:
  SwsContext* scaler_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};
