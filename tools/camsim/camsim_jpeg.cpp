/*
 * Adapts jpeg_encoder for the camera: encoding logs the encoder's error text and returns false.
 * Size reading rejects zero sizes and sizes that don't fit the 16-bit width and height.
 */
#include "camsim_jpeg.h"

#include <span>
#include <string>

#include "jpeg_encoder.h"
#include "log.h"

bool camsim_jpeg_encode(const uint8_t* pixels, uint16_t width, uint16_t height, int quality,
                        std::vector<uint8_t>* out) {
  JpegEncodeOptions options;
  options.quality = quality;
  options.pixels = JpegPixels::ycbcr;
  std::string error;
  // The row stride is width * 3 bytes: three interleaved bytes per pixel with no row padding.
  if (jpeg_encode({pixels, width, height, size_t(width) * 3}, options, out, &error)) return true;
  LOG_ERROR("camsim: JPEG compression failed: %s\n", error.c_str());
  return false;
}

bool camsim_jpeg_size(const uint8_t* data, size_t size, uint16_t* width, uint16_t* height) {
  uint32_t w = 0;
  uint32_t h = 0;
  if (!jpeg_read_size(std::span<const uint8_t>(data, size), &w, &h)) return false;
  // A width or height of 0 is refused along with those above 65535.
  if (w == 0 || h == 0 || w > 65535 || h > 65535) return false;
  *width = static_cast<uint16_t>(w);
  *height = static_cast<uint16_t>(h);
  return true;
}
