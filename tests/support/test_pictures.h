// Pictures for the decoder and display tests and the decode benchmark: real
// JPEGs made with jpeg_encoder at a chosen chroma sampling, and raw YUYV pictures
// as the camera sends them. Needs no test framework.
#pragma once

#include <cstdint>
#include <vector>

#include "jpeg_encoder.h"

struct Rgb {
  uint8_t r, g, b;
};

// Chroma sampling of a JPEG: 4:2:0, 4:2:2, 4:4:4, or greyscale (luma only).
enum class Sampling { s420, s422, s444, grey };

// A grid of `cols` x `rows` flat patches filling `width` x `height`, row by
// row from `colours` (cols * rows of them).
std::vector<uint8_t> picture_patches(int width, int height, int cols, int rows, const std::vector<Rgb>& colours);

// A scene of the kind a camera sends: gradients, edges and fine texture, so
// that it compresses like a real picture; `seed` moves it.
std::vector<uint8_t> picture_scene(int width, int height, uint32_t seed);

// Compresses `rgb` (width * height * 3 bytes) to a baseline JFIF JPEG, with
// a restart marker every `restart_rows` MCU rows when that is not 0.
std::vector<uint8_t> jpeg_encode(const std::vector<uint8_t>& rgb, int width, int height, Sampling sampling,
                                 int quality, int restart_rows = 0);

// The same with any sampling factors, such as 2x2 1x2 1x2 (4:2:2 as FFmpeg's
// encoder writes it).
std::vector<uint8_t> jpeg_encode_factors(const std::vector<uint8_t>& rgb, int width, int height, JpegFactors factors,
                                         int quality);

// The same as a limited-range JPEG ("CS=ITU601" comment, samples in the
// video range), as some cameras send; 4:2:0.
std::vector<uint8_t> jpeg_encode_itu601(const std::vector<uint8_t>& rgb, int width, int height, int quality);

// The 320 x 240 YUYV picture of `rgb` (limited-range BT.601, as the camera's
// raw frames are), 153,600 bytes.
std::vector<uint8_t> raw_yuyv(const std::vector<uint8_t>& rgb);

// Full-range (JPEG) Y, Cb and Cr of a colour.
void jpeg_ycbcr(Rgb colour, int* y, int* cb, int* cr);
