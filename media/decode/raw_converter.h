// app_codec: the raw picture path. Converts the camera's uncompressed 320 x 240
// YUYV 4:2:2 pictures to RGB24 (libswscale) for the display, and compresses an
// RGB24 picture of that size to JPEG in memory (jpeg_encoder) for photos.
//
// One RawConverter per preview: made before the decode thread starts, used
// only by that thread, destroyed after it has been joined. No lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct AVFrame;
struct SwsContext;

inline constexpr int32_t RAW_WIDTH = 320;
inline constexpr int32_t RAW_HEIGHT = 240;
// One raw picture: packed Y0 U Y1 V, two bytes a pixel.
inline constexpr size_t RAW_SIZE = size_t(RAW_WIDTH) * RAW_HEIGHT * 2;
// The converted picture: rows of 960 bytes (R, G, B), top row first.
inline constexpr int32_t RAW_RGB_LINESIZE = RAW_WIDTH * 3;
inline constexpr size_t RAW_RGB_SIZE = size_t(RAW_RGB_LINESIZE) * RAW_HEIGHT;
// Any 320 x 240 picture at quality 90 compresses to less than this, so an
// output buffer of this size never drops a picture.
inline constexpr size_t RAW_JPEG_BLOCK = 0x40000;

struct RawConverter {
  uint8_t ready;  // 1 once the scaler and both picture buffers exist
  int32_t width;
  int32_t height;
  int32_t src_size;  // bytes of the source picture buffer
  int src_linesize[4];
  uint8_t* src_data[4];
  AVFrame* rgb_frame;  // its first plane holds the converted picture
  SwsContext* scaler;
};

// A zero-filled converter; null when out of memory. The first conversion
// sets it up.
RawConverter* raw_converter_create();
// Releases the scaler, both picture buffers and the record; null is ignored.
void raw_converter_destroy(RawConverter* conv);

// Converts one raw picture into the converter's RGB picture. Only the first
// RAW_SIZE bytes are read; a shorter frame is not converted.
// Returns the rows converted (240); 0 when the frame is too short or the
// scaler or source buffer could not be made, -1 when the RGB buffer could
// not be made (each printed). After a result other than 240 there is no new
// picture to draw or compress.
int32_t raw_converter_to_rgb(RawConverter* conv, std::span<const uint8_t> raw);

// The converted picture (RAW_RGB_SIZE bytes, line size
// RAW_RGB_LINESIZE); empty until a conversion has succeeded.
std::span<const uint8_t> raw_converter_rgb(const RawConverter* conv);

// Compresses a 320 x 240 RGB24 picture (line size 960, top row first, at
// least RAW_RGB_SIZE bytes) to JPEG, quality 90, into `out`. Returns the
// JPEG's size; 0 (printed) when `rgb` is too short, libjpeg fails or the JPEG
// does not fit `out`, in which case nothing is written to `out`.
int32_t raw_converter_to_jpeg(std::span<const uint8_t> rgb, std::span<uint8_t> out);
