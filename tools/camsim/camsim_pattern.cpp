/*
 * Draws the synthetic picture as interleaved Y, Cb, Cr bytes, can add luma grain in place, and
 * packs the result into YUYV. Draw must run first: grain edits the drawn buffer and skips the
 * bottom row, and the YUYV pack reads the finished buffer. The output depends only on the frame
 * index and size, so one index always yields the same bytes.
 */
#include "camsim_pattern.h"

#include <cstddef>
#include <cstring>

namespace {

struct Ycc {
  uint8_t y, cb, cr;
};

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Ycc BARS[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                         {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
constexpr Ycc WHITE = {235, 128, 128};
constexpr Ycc BLACK = {16, 128, 128};
constexpr int COUNTER_BITS = 32;

void put(uint8_t* p, Ycc c) {
  p[0] = c.y;
  p[1] = c.cb;
  p[2] = c.cr;
}

}  // namespace

void camsim_pattern_draw(uint32_t index, uint16_t width, uint16_t height, uint8_t* ycc) {
  size_t row_bytes = size_t(width) * 3;
  // One row of bars, moved by the frame index, copied to every row.
  size_t shift = (size_t(index) * 4) % width;
  for (size_t x = 0; x < width; x++) {
    // Scaling by 8 / width maps positions 0 to width - 1 onto bars 0 to 7.
    size_t bar = ((x + shift) % width) * 8 / width;
    put(ycc + x * 3, BARS[bar]);
  }
  for (size_t y = 1; y < height; y++) std::memcpy(ycc + y * row_bytes, ycc, row_bytes);

  // The frame counter: 32 cells of (width / 40) x (height / 16) pixels, at
  // least one each, starting a cell's width in from the left.
  size_t cell_w = width / 40 > 0 ? width / 40 : 1;
  size_t cell_h = height / 16 > 0 ? height / 16 : 1;
  size_t top = cell_h;
  for (int bit = 0; bit < COUNTER_BITS; bit++) {
    // Bit 0 of the strip shows bit 31 of the index, so the most significant bit comes first.
    Ycc colour = (index >> (COUNTER_BITS - 1 - bit)) & 1u ? WHITE : BLACK;
    // With width 640 each cell is 16 pixels, so the strip runs from x = 16 to x = 527.
    size_t left = cell_w * size_t(bit + 1);
    for (size_t y = top; y < top + cell_h && y < height; y++) {
      for (size_t x = left; x < left + cell_w && x < width; x++) put(ycc + y * row_bytes + x * 3, colour);
    }
  }

  // This runs after the counter, so the bottom row is always black.
  for (size_t x = 0; x < width; x++) put(ycc + size_t(height - 1) * row_bytes + x * 3, BLACK);
}

void camsim_pattern_yuyv(const uint8_t* ycc, uint16_t width, uint16_t height, uint8_t* yuyv) {
  size_t pixels = size_t(width) * height;
  for (size_t i = 0; i + 1 < pixels; i += 2) {
    const uint8_t* a = ycc + i * 3;
    const uint8_t* b = a + 3;
    uint8_t* out = yuyv + i * 2;
    out[0] = a[0];
    // Chroma of each pair is averaged, rounding up: 100 and 101 give 101.
    out[1] = uint8_t((a[1] + b[1] + 1) / 2);
    out[2] = b[0];
    out[3] = uint8_t((a[2] + b[2] + 1) / 2);
  }
}

void camsim_pattern_grain(uint32_t index, uint16_t width, uint16_t height, uint8_t amplitude, uint8_t* ycc) {
  if (amplitude == 0 || height < 2) return;
  // Seeding from the frame index makes each frame's grain repeatable.
  uint32_t x = index * 2654435761u + 1;
  int span = 2 * amplitude + 1;
  size_t pixels = size_t(width) * (height - 1);
  for (size_t i = 0; i < pixels; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // x % span lies from 0 to 2 * amplitude, giving an offset from -amplitude to +amplitude:
    // amplitude 3 gives -3 to 3.
    int y = ycc[i * 3] + int(x % uint32_t(span)) - amplitude;
    // Clamped to the limited luma range 16 to 235.
    ycc[i * 3] = uint8_t(y < 16 ? 16 : y > 235 ? 235 : y);
  }
}
