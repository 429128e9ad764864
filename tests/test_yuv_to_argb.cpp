// The screen's own IYUV to ARGB conversion, used where SDL draws in software,
// against SDL's conversion in its JPEG mode (which draws IYUV textures
// elsewhere): the same picture within rounding, without a byte written
// beyond the picture's rows; sizes it does not take are left to SDL.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "picture.h"
#include "test_pictures.h"
#include "yuv_to_argb.h"

namespace {

// A camera-like scene in full-range 4:2:0, each chroma sample the mean of
// its 2 x 2 block.
Picture scene(int width, int height) {
  Picture picture;
  EXPECT_TRUE(picture_layout(&picture, PICTURE_IYUV, width, height));
  std::vector<uint8_t> rgb = picture_scene(width, height, 3);
  std::vector<int> cb(size_t(width) * height), cr(size_t(width) * height);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      int luma = 0;
      jpeg_ycbcr(Rgb{p[0], p[1], p[2]}, &luma, &cb[size_t(y) * width + x], &cr[size_t(y) * width + x]);
      picture.plane[0][size_t(y) * picture.pitch[0] + x] = uint8_t(luma);
    }
  }
  for (int y = 0; y < height / 2; y++) {
    for (int x = 0; x < width / 2; x++) {
      size_t at = size_t(2 * y) * width + 2 * x;
      picture.plane[1][size_t(y) * picture.pitch[1] + x] = uint8_t((cb[at] + cb[at + 1] + cb[at + width] + cb[at + width + 1] + 2) / 4);
      picture.plane[2][size_t(y) * picture.pitch[2] + x] = uint8_t((cr[at] + cr[at + 1] + cr[at + width] + cr[at + width + 1] + 2) / 4);
    }
  }
  return picture;
}

// SDL's conversion of the same planes (contiguous, as SDL takes them).
std::vector<uint32_t> sdl_argb(const Picture& picture) {
  int w = picture.width, h = picture.height;
  std::vector<uint8_t> planar;
  for (int p = 0; p < 3; p++) {
    int pw = p == 0 ? w : w / 2, ph = p == 0 ? h : h / 2;
    for (int y = 0; y < ph; y++) {
      const uint8_t* row = picture.plane[p] + size_t(y) * picture.pitch[p];
      planar.insert(planar.end(), row, row + pw);
    }
  }
  std::vector<uint32_t> argb(size_t(w) * h);
  SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_JPEG);
  EXPECT_EQ(SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_IYUV, planar.data(), w, SDL_PIXELFORMAT_ARGB8888, argb.data(), w * 4), 0)
      << SDL_GetError();
  return argb;
}

TEST(YuvToArgb, MatchesSdlsJpegConversion) {
  YuvToArgb converter;
  // The decoder's pictures: camera sizes, and those scaled to a panel.
  const struct {
    int width, height;
  } sizes[] = {{960, 540}, {320, 240}, {1280, 720}, {16, 2}};
  for (auto size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    ASSERT_TRUE(YuvToArgb::takes(size.width, size.height));
    Picture picture = scene(size.width, size.height);
    int pitch = size.width * 4 + 64;  // a texture's rows may be longer than the picture's
    std::vector<uint8_t> out(size_t(pitch) * size.height, 0xCD);
    ASSERT_TRUE(converter.convert(picture, out.data(), pitch));
    std::vector<uint32_t> want = sdl_argb(picture);
    int worst = 0;
    for (int y = 0; y < size.height; y++) {
      const auto* row = reinterpret_cast<const uint32_t*>(out.data() + size_t(y) * pitch);
      for (int x = 0; x < size.width; x++) {
        uint32_t got = row[x], w = want[size_t(y) * size.width + x];
        ASSERT_EQ(got >> 24, 0xFFu) << "alpha at " << x << "," << y;
        for (int shift = 0; shift < 24; shift += 8) {
          worst = std::max(worst, std::abs(int((got >> shift) & 0xFF) - int((w >> shift) & 0xFF)));
        }
      }
      for (int i = size.width * 4; i < pitch; i++) ASSERT_EQ(out[size_t(y) * pitch + size_t(i)], 0xCD) << "row " << y;
    }
    EXPECT_LE(worst, 3);
  }
}

TEST(YuvToArgb, RefusesWhatItCannotConvert) {
  // Rows whose width isn't a multiple of 16, or an odd count of them: libswscale
  // would write beyond the row or smooth the last chroma row; SDL draws those.
  for (auto [w, h] : {std::pair{324, 240}, {328, 240}, {320, 241}, {0, 2}, {16, 0}}) {
    EXPECT_FALSE(YuvToArgb::takes(w, h)) << w << "x" << h;
  }
  YuvToArgb converter;
  Picture rgb;
  ASSERT_TRUE(picture_layout(&rgb, PICTURE_RGB24, 16, 8));
  Picture yuv;
  ASSERT_TRUE(picture_layout(&yuv, PICTURE_IYUV, 16, 8));
  Picture odd;
  ASSERT_TRUE(picture_layout(&odd, PICTURE_IYUV, 24, 8));
  std::vector<uint8_t> out(24 * 8 * 4, 0xCD);
  EXPECT_FALSE(converter.convert(rgb, out.data(), 64));
  EXPECT_FALSE(converter.convert(Picture{}, out.data(), 64));
  EXPECT_FALSE(converter.convert(odd, out.data(), 96));
  EXPECT_FALSE(converter.convert(yuv, out.data(), 63));  // rows too short for the picture
  EXPECT_FALSE(converter.convert(yuv, nullptr, 64));
  for (uint8_t b : out) ASSERT_EQ(b, 0xCD);
}

}  // namespace
