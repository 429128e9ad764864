/*
 * Test pictures in packed RGB, three bytes a pixel, row by row: flat colour patches and a textured
 * scene from a seed, both deterministic. The encoders turn such a buffer into JPEG bytes through
 * one shared jpeg_encode call, differing only in the options they set. raw_yuyv and
 * jpeg_encode_itu601 use the limited-range conversion below, and jpeg_ycbcr gives the full-range
 * values a test compares decoded pixels against.
 */
#include "test_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace {

// std::lround rounds halves away from zero before the clamp, so -3.4 gives 0, 127.5 gives 128 and
// 255.5 gives 255.
uint8_t clamp8(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// Limited-range BT.601 Y, Cb, Cr of one pixel.
void video_ycbcr(const uint8_t* p, double* y, double* cb, double* cr) {
  // White (255, 255, 255) gives Y 16 + 219 = 235 and Cb = Cr = 128; black gives Y 16.
  double r = p[0], g = p[1], b = p[2];
  *y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
  *cb = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
  *cr = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
}

}  // namespace

std::vector<uint8_t> picture_patches(int width, int height, int cols, int rows, const std::vector<Rgb>& colours) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // Integer division maps each pixel to its patch: with width 640 and cols 4, x = 639 gives
      // 639 * 4 / 640 = 3, the last column. `colours` must hold at least cols * rows entries.
      const Rgb& c = colours[size_t((y * rows / height) * cols + x * cols / width)];
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  return rgb;
}

std::vector<uint8_t> picture_scene(int width, int height, uint32_t seed) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  // The generator is seeded from `seed`, so the same seed always yields the same picture.
  uint32_t noise = seed * 2654435761u + 1;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      noise = noise * 1664525u + 1013904223u;
      // The top two bits of the state give grain from -2 to 1.
      int grain = int(noise >> 30) - 2;
      // Shifting x by 7 pixels per seed moves the blocks and the sine sideways between seeds.
      int sx = x + int(seed) * 7;
      // Sky-to-ground gradient, a few hard-edged blocks and a fine stripe.
      double r = 60 + 120.0 * y / height + ((sx / 97 + y / 61) % 3 == 0 ? 50 : 0);
      double g = 90 + 80.0 * x / width + ((sx / 53) % 4 == 0 ? 40 : 0);
      double b = 160 - 100.0 * y / height + 30 * std::sin(sx * 0.05);
      // The stripe flips sign every 4 pixels along diagonals; it is added to red and taken from
      // blue.
      int stripe = ((sx + y) / 4) % 2 == 0 ? 6 : -6;
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      p[0] = clamp8(r + grain + stripe);
      p[1] = clamp8(g + grain);
      p[2] = clamp8(b + grain - stripe);
    }
  }
  return rgb;
}

namespace {

// Compresses packed pixels; an empty result when libjpeg fails.
std::vector<uint8_t> encode(const std::vector<uint8_t>& pixels, int width, int height,
                            const JpegEncodeOptions& options) {
  std::vector<uint8_t> jpeg;
  // The pixels are passed as rows width * 3 bytes apart, with nothing between rows.
  jpeg_encode({pixels.data(), width, height, size_t(width) * 3}, options, &jpeg);
  return jpeg;
}

}  // namespace

std::vector<uint8_t> jpeg_encode(const std::vector<uint8_t>& rgb, int width, int height, Sampling sampling,
                                 int quality, int restart_rows) {
  JpegEncodeOptions options;
  options.quality = quality;
  options.restart_rows = restart_rows;
  options.grey = sampling == Sampling::grey;
  // The first two entries come out as 2 and 2 for 4:2:0, 2 and 1 for 4:2:2 and 1 and 1 for 4:4:4;
  // greyscale keeps 2 and 1 and sets the grey flag.
  options.factors = {sampling == Sampling::s444 ? 1 : 2, sampling == Sampling::s420 ? 2 : 1, 1, 1};
  return encode(rgb, width, height, options);
}

std::vector<uint8_t> jpeg_encode_factors(const std::vector<uint8_t>& rgb, int width, int height, JpegFactors factors,
                                         int quality) {
  JpegEncodeOptions options;
  options.quality = quality;
  options.factors = factors;
  return encode(rgb, width, height, options);
}

std::vector<uint8_t> jpeg_encode_itu601(const std::vector<uint8_t>& rgb, int width, int height, int quality) {
  std::vector<uint8_t> ycc(rgb.size());
  for (size_t i = 0; i < rgb.size(); i += 3) {
    double y, cb, cr;
    video_ycbcr(&rgb[i], &y, &cb, &cr);
    ycc[i] = clamp8(y);
    ycc[i + 1] = clamp8(cb);
    ycc[i + 2] = clamp8(cr);
  }
  JpegEncodeOptions options;
  options.quality = quality;
  // The samples are already converted here, so the encoder is told its input is YCbCr.
  options.pixels = JpegPixels::ycbcr;
  options.comment = "CS=ITU601";
  return encode(ycc, width, height, options);
}

// `rgb` must be a 320 x 240 picture, at least 230,400 bytes.
std::vector<uint8_t> raw_yuyv(const std::vector<uint8_t>& rgb) {
  constexpr int width = 320, height = 240;
  std::vector<uint8_t> yuyv(size_t(width) * height * 2);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x += 2) {
      const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      double ys[2], cbs[2], crs[2];
      video_ycbcr(p, &ys[0], &cbs[0], &crs[0]);
      video_ycbcr(p + 3, &ys[1], &cbs[1], &crs[1]);
      // Each pair of pixels shares one Cb and one Cr, the average of the two.
      double cb = (cbs[0] + cbs[1]) / 2, cr = (crs[0] + crs[1]) / 2;
      // Every two pixels take four bytes in the order Y0, Cb, Y1, Cr.
      uint8_t* q = &yuyv[(size_t(y) * width + x) * 2];
      q[0] = clamp8(ys[0]);
      q[1] = clamp8(cb);
      q[2] = clamp8(ys[1]);
      q[3] = clamp8(cr);
    }
  }
  return yuyv;
}

// White gives Y 255 and Cb = Cr = 128; black gives Y 0 with the same chroma.
void jpeg_ycbcr(Rgb c, int* y, int* cb, int* cr) {
  *y = clamp8(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
  *cb = clamp8(128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b);
  *cr = clamp8(128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b);
}
