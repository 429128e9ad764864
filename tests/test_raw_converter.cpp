#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "raw_converter.h"
#include "test_support.h"

namespace {

struct Rgb {
  int r, g, b;
};
struct Yuv {
  uint8_t y, u, v;
};

// Studio-range BT.601 values of a few colours, as the camera sends them.
constexpr Yuv YUV_RED{81, 90, 240};
constexpr Yuv YUV_GREEN{145, 54, 34};
constexpr Yuv YUV_BLUE{41, 240, 110};
constexpr Yuv YUV_WHITE{235, 128, 128};
constexpr Rgb RED{255, 0, 0};
constexpr Rgb GREEN{0, 255, 0};
constexpr Rgb BLUE{0, 0, 255};
constexpr Rgb WHITE{255, 255, 255};

// A raw picture of four coloured quadrants, listed top left, top right,
// bottom left, bottom right. Both pixels of a YUYV pair share U and V, and
// the quadrants' borders fall between pairs.
std::vector<uint8_t> quadrants(const Yuv (&q)[4], size_t length = RAW_SIZE) {
  std::vector<uint8_t> raw(length, 0);
  for (int y = 0; y < RAW_HEIGHT; y++) {
    for (int x = 0; x < RAW_WIDTH; x += 2) {
      const Yuv& c = q[(y >= RAW_HEIGHT / 2 ? 2 : 0) + (x >= RAW_WIDTH / 2 ? 1 : 0)];
      uint8_t* p = &raw[size_t(y) * RAW_WIDTH * 2 + size_t(x) * 2];
      p[0] = c.y;
      p[1] = c.u;
      p[2] = c.y;
      p[3] = c.v;
    }
  }
  return raw;
}

Rgb pixel(const uint8_t* rgb, int linesize, int x, int y) {
  const uint8_t* p = rgb + size_t(y) * linesize + size_t(x) * 3;
  return {p[0], p[1], p[2]};
}

// Checks the centre of each quadrant, and the first and last rows, against
// the expected colours (top left, top right, bottom left, bottom right).
void expect_quadrants(const uint8_t* rgb, int linesize, const Rgb (&want)[4], int tolerance) {
  const int xs[2] = {RAW_WIDTH / 4, RAW_WIDTH * 3 / 4};
  const int ys[2][2] = {{RAW_HEIGHT / 4, 0}, {RAW_HEIGHT * 3 / 4, RAW_HEIGHT - 1}};
  for (int q = 0; q < 4; q++) {
    for (int y : ys[q / 2]) {
      Rgb got = pixel(rgb, linesize, xs[q % 2], y);
      SCOPED_TRACE(testing::Message() << "quadrant " << q << " row " << y << ": " << got.r << "," << got.g << ","
                                      << got.b);
      EXPECT_NEAR(got.r, want[q].r, tolerance);
      EXPECT_NEAR(got.g, want[q].g, tolerance);
      EXPECT_NEAR(got.b, want[q].b, tolerance);
    }
  }
}

struct Decoded {
  bool ok = false;
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> rgb;
};

struct DecodeJob {
  jpeg_error_mgr err;
  jmp_buf back;
};

void decode_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<DecodeJob*>(info->err)->back, 1); }

// Decodes with libjpeg into `out` (rows top first); plain data across the jump.
void decode_into(DecodeJob* job, jpeg_decompress_struct* d, const std::vector<uint8_t>& jpeg, Decoded* out) {
  d->err = jpeg_std_error(&job->err);
  job->err.error_exit = decode_fail;
  if (setjmp(job->back) != 0) {
    jpeg_destroy_decompress(d);
    return;
  }
  jpeg_create_decompress(d);
  jpeg_mem_src(d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(d, TRUE);
  d->out_color_space = JCS_RGB;
  jpeg_start_decompress(d);
  out->width = int(d->output_width);
  out->height = int(d->output_height);
  out->components = d->output_components;
  out->rgb.resize(size_t(out->width) * size_t(out->height) * size_t(out->components));
  while (d->output_scanline < d->output_height) {
    JSAMPROW row = &out->rgb[size_t(d->output_scanline) * size_t(out->width) * size_t(out->components)];
    jpeg_read_scanlines(d, &row, 1);
  }
  jpeg_finish_decompress(d);
  jpeg_destroy_decompress(d);
  out->ok = true;
}

Decoded decode(const std::vector<uint8_t>& jpeg) {
  DecodeJob job;
  jpeg_decompress_struct d{};
  Decoded out;
  decode_into(&job, &d, jpeg, &out);
  return out;
}

// Compresses the converter's picture into a buffer of `capacity` bytes and
// returns the JPEG.
std::vector<uint8_t> compress(const RawConverter* conv, size_t capacity = RAW_JPEG_BLOCK) {
  std::vector<uint8_t> out(capacity);
  int32_t size = raw_converter_to_jpeg(raw_converter_rgb(conv), out);
  out.resize(size_t(size > 0 ? size : 0));
  return out;
}

class AppCodecTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(conv, nullptr); }
  void TearDown() override { raw_converter_destroy(conv); }
  RawConverter* conv = raw_converter_create();
};

// Each frame converts to its own colours, top row on top, both in the RGB
// picture and in the JPEG made from it; the second frame reuses the set-up.
TEST_F(AppCodecTest, QuadrantsConvertUpright) {
  struct Case {
    Yuv raw[4];
    Rgb want[4];
  } cases[] = {
      {{YUV_RED, YUV_GREEN, YUV_BLUE, YUV_WHITE}, {RED, GREEN, BLUE, WHITE}},
      {{YUV_BLUE, YUV_WHITE, YUV_RED, YUV_GREEN}, {BLUE, WHITE, RED, GREEN}},
  };
  EXPECT_TRUE(raw_converter_rgb(conv).empty());
  const uint8_t* first_picture = nullptr;
  for (const Case& c : cases) {
    std::vector<uint8_t> raw = quadrants(c.raw);
    ASSERT_EQ(raw_converter_to_rgb(conv, raw), RAW_HEIGHT);
    EXPECT_EQ(conv->ready, 1);
    std::span<const uint8_t> rgb = raw_converter_rgb(conv);
    ASSERT_EQ(rgb.size(), RAW_RGB_SIZE);
    if (first_picture == nullptr) first_picture = rgb.data();
    EXPECT_EQ(rgb.data(), first_picture);
    expect_quadrants(rgb.data(), RAW_RGB_LINESIZE, c.want, 6);

    std::vector<uint8_t> jpeg = compress(conv);
    ASSERT_FALSE(jpeg.empty());
    Decoded d = decode(jpeg);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, RAW_WIDTH);
    ASSERT_EQ(d.height, RAW_HEIGHT);
    ASSERT_EQ(d.components, 3);
    expect_quadrants(d.rgb.data(), RAW_WIDTH * 3, c.want, 24);
  }
}

// Only whole pictures are converted; a longer frame is cut to one picture and
// never read or copied past its end (ASan watches the exact-size buffers).
TEST_F(AppCodecTest, FrameLengths) {
  const Yuv colours[4] = {YUV_RED, YUV_GREEN, YUV_BLUE, YUV_WHITE};
  const Rgb want[4] = {RED, GREEN, BLUE, WHITE};
  struct Case {
    size_t length;
    int32_t result;
    const char* log;
  } cases[] = {
      {0, 0, " F: app_codec,\tL: 141: raw frame too short: 0 bytes. \n"},
      {RAW_SIZE - 1, 0, " F: app_codec,\tL: 141: raw frame too short: 153599 bytes. \n"},
      {RAW_SIZE, RAW_HEIGHT, ""},
      {RAW_SIZE + 1, RAW_HEIGHT, ""},
      {1536000, RAW_HEIGHT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    RawConverter* fresh = raw_converter_create();
    std::vector<uint8_t> raw = quadrants(colours, c.length < RAW_SIZE ? RAW_SIZE : c.length);
    raw.resize(c.length);
    raw.shrink_to_fit();
    int32_t result = -2;
    std::string out = test_capture_stdout([&] { result = raw_converter_to_rgb(fresh, raw); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out, c.log);
    if (c.result == RAW_HEIGHT) {
      expect_quadrants(raw_converter_rgb(fresh).data(), RAW_RGB_LINESIZE, want, 6);
    } else {
      EXPECT_TRUE(raw_converter_rgb(fresh).empty());  // nothing to draw or compress
    }
    raw_converter_destroy(fresh);
  }
  // A short frame after a good one leaves the last picture as it was.
  ASSERT_EQ(raw_converter_to_rgb(conv, quadrants(colours)), RAW_HEIGHT);
  std::vector<uint8_t> before(raw_converter_rgb(conv).begin(), raw_converter_rgb(conv).end());
  std::vector<uint8_t> shorter(1000, 0x10);
  test_capture_stdout([&] { EXPECT_EQ(raw_converter_to_rgb(conv, shorter), 0); });
  EXPECT_TRUE(std::equal(before.begin(), before.end(), raw_converter_rgb(conv).begin()));

  EXPECT_EQ(raw_converter_to_rgb(nullptr, quadrants(colours)), 0);
  EXPECT_TRUE(raw_converter_rgb(nullptr).empty());
  raw_converter_destroy(nullptr);
}

// Worst-case content (noise) still fits the working block, so an output
// buffer of that size never drops a picture; a JPEG that does not fit a
// smaller buffer is dropped without touching the buffer.
TEST_F(AppCodecTest, JpegOutputBuffer) {
  std::vector<uint8_t> noise(RAW_RGB_SIZE);
  std::mt19937 rng(7);
  for (auto& b : noise) b = uint8_t(rng());
  std::vector<uint8_t> out(RAW_JPEG_BLOCK);
  int32_t size = raw_converter_to_jpeg(noise, out);
  ASSERT_GT(size, 0);
  out.resize(size_t(size));
  Decoded d = decode(out);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.width, RAW_WIDTH);

  struct Case {
    size_t rgb_size, out_size;
    const char* log;
  } cases[] = {
      {RAW_RGB_SIZE, 1000, " F: app_codec,\tL: 175: jpeg size %d is larger than the buffer (1000). \n"},
      {RAW_RGB_SIZE, 0, " F: app_codec,\tL: 175: jpeg size %d is larger than the buffer (0). \n"},
      {RAW_RGB_SIZE - 1, RAW_JPEG_BLOCK,
       " F: app_codec,\tL: 151: rgb picture too short: 230399 bytes. \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out_size);
    std::vector<uint8_t> rgb(noise.begin(), noise.begin() + ptrdiff_t(c.rgb_size));
    std::vector<uint8_t> small(c.out_size, 0xAA);
    int32_t result = -1;
    std::string log = test_capture_stdout([&] { result = raw_converter_to_jpeg(rgb, small); });
    EXPECT_EQ(result, 0);
    char want[200];
    std::snprintf(want, sizeof want, c.log, size);
    EXPECT_EQ(log, want);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xAA), ptrdiff_t(c.out_size));
  }
}

}  // namespace
