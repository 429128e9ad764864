// jpeg_encoder: compresses a picture of packed three-byte pixels (RGB, or
// Y Cb Cr as they are stored) to a baseline JPEG in memory with libjpeg, and
// reads the picture size from a JPEG's header. The one place that drives
// libjpeg's compressor: photos of raw pictures, the simulated camera's
// pictures and the tests' pictures all come from here. Errors are results,
// never the end of the process; any thread may call, no state is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the three bytes of a pixel are.
enum class JpegPixels { rgb, ycbcr };

// Sampling factors (h, v) of luma and of both chroma components; libjpeg's
// own are 2x2 1x1 1x1 (4:2:0).
struct JpegFactors {
  int luma_h, luma_v, chroma_h, chroma_v;
};

struct JpegEncodeOptions {
  int quality = 75;                      // 1 to 100
  JpegPixels pixels = JpegPixels::rgb;
  bool grey = false;                     // luma only
  JpegFactors factors{2, 2, 1, 1};       // unused when grey
  int restart_rows = 0;                  // a restart marker every N MCU rows; 0: none
  std::string_view comment;              // a COM marker after the header when not empty
};

// The pixels of a picture, top row first; `stride` bytes from one row to the
// next, at least width * 3.
struct JpegSource {
  const uint8_t* pixels;
  int width;
  int height;
  size_t stride;
};

// Compresses `source` into `out` (replacing what it held). False when libjpeg
// fails or memory runs out: `out` is then empty and `error` (when not null)
// holds libjpeg's message or "out of memory".
bool jpeg_encode(const JpegSource& source, const JpegEncodeOptions& options, std::vector<uint8_t>* out,
                 std::string* error = nullptr);

// Reads the picture size from the header of the JPEG in `data`; false when
// libjpeg can't read a header there.
bool jpeg_read_size(std::span<const uint8_t> data, uint32_t* width, uint32_t* height);
