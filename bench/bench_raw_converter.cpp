// The raw picture path per 320x240 frame: YUYV 4:2:2 to RGB24, RGB24 to JPEG,
// and both as the decode thread runs them, against one memcpy of the frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raw_converter.h"

namespace {

// A picture with smooth areas and edges, as a camera sees a room: gradients,
// a bright disc and a fine stripe pattern in one corner.
std::vector<uint8_t> raw_picture() {
  // Packed YUYV 4:2:2, two bytes per pixel: each group of four bytes holds two luma values and one
  // U and one V shared by both pixels.
  std::vector<uint8_t> raw(RAW_SIZE);
  for (int y = 0; y < RAW_HEIGHT; y++) {
    for (int x = 0; x < RAW_WIDTH; x += 2) {
      int luma[2];
      for (int k = 0; k < 2; k++) {
        int px = x + k;
        double d = std::hypot(px - 200.0, y - 100.0);
        // A gradient over the whole frame: at px 100, y 40 the value is 40 + 50 + 10 = 100.
        int value = 40 + px / 2 + y / 4;
        // Inside radius 50 around (200, 100) the disc wins: brightest at its centre, falling by
        // one per pixel of distance (d 20 gives 200).
        if (d < 50) value = 220 - int(d);
        // Stripes in the lower-left corner only (px below 80, y above 160).
        if (px < 80 && y > 160 && (px / 3 + y / 5) % 2 == 0) value = 200;
        // The gradient can reach 258 at the far corner, so luma is capped at 235.
        luma[k] = value > 235 ? 235 : value;
      }
      uint8_t* p = &raw[(size_t(y) * RAW_WIDTH + size_t(x)) * 2];
      p[0] = uint8_t(luma[0]);
      // U rises slowly with x and V falls with y, so chroma changes across the picture too.
      p[1] = uint8_t(96 + x / 8);
      p[2] = uint8_t(luma[1]);
      p[3] = uint8_t(160 - y / 4);
    }
  }
  return raw;
}

void raw_converter_frame(benchmark::State& state) {
  std::vector<uint8_t> raw = raw_picture();
  std::vector<uint8_t> jpeg(RAW_JPEG_BLOCK);
  RawConverter* conv = raw_converter_create();
  int32_t size = 0;
  for (auto _ : state) {
    // The converter reports the rows it converted; anything short of the full height counts as a
    // failure.
    if (raw_converter_to_rgb(conv, raw) != RAW_HEIGHT) {
      state.SkipWithError("conversion failed");
      break;
    }
    size = raw_converter_to_jpeg(raw_converter_rgb(conv), jpeg);
    benchmark::DoNotOptimize(size);
  }
  raw_converter_destroy(conv);
  // The size of the last frame's JPEG: every iteration encodes the same picture.
  state.counters["jpeg_bytes"] = size;
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(raw_converter_frame)->Unit(benchmark::kMicrosecond);

void raw_converter_frame_memcpy(benchmark::State& state) {
  // The baseline that bench_main divides raw_converter_frame by.
  std::vector<uint8_t> from(RAW_SIZE, 1), to(RAW_SIZE);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), RAW_SIZE);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(raw_converter_frame_memcpy)->Unit(benchmark::kMicrosecond);

void raw_converter_to_rgb_only(benchmark::State& state) {
  std::vector<uint8_t> raw = raw_picture();
  RawConverter* conv = raw_converter_create();
  for (auto _ : state) benchmark::DoNotOptimize(raw_converter_to_rgb(conv, raw));
  raw_converter_destroy(conv);
}
BENCHMARK(raw_converter_to_rgb_only)->Unit(benchmark::kMicrosecond);

void raw_converter_to_jpeg_only(benchmark::State& state) {
  std::vector<uint8_t> raw = raw_picture();
  std::vector<uint8_t> jpeg(RAW_JPEG_BLOCK);
  RawConverter* conv = raw_converter_create();
  raw_converter_to_rgb(conv, raw);
  // The RGB bytes are copied out, so the timed loop does not use the converter after it is
  // destroyed.
  std::vector<uint8_t> rgb(raw_converter_rgb(conv).begin(), raw_converter_rgb(conv).end());
  raw_converter_destroy(conv);
  for (auto _ : state) benchmark::DoNotOptimize(raw_converter_to_jpeg(rgb, jpeg));
}
BENCHMARK(raw_converter_to_jpeg_only)->Unit(benchmark::kMicrosecond);

}  // namespace
