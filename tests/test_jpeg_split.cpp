// Large pictures decoded on two threads: wherever the helper starts, the
// picture is the one a single reader makes; the samples are TurboJPEG's,
// on our own test scenes and on pictures of other encoders and cameras
// (tests/jpeg_corpus); and what the two threads do not take goes to
// TurboJPEG as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "jpeg_decoder.h"
#include "jpeg_split.h"
#include "log.h"
#include "test_pictures.h"

namespace {

using Factors = JpegFactors;
constexpr Factors F420{2, 2, 1, 1}, F422{2, 1, 1, 1}, F444{1, 1, 1, 1};
constexpr Factors F422_TALL{2, 2, 1, 2};  // 4:2:2 as FFmpeg's encoder writes it

std::string name(Factors f) {
  return std::to_string(f.luma_h) + "x" + std::to_string(f.luma_v) + " " + std::to_string(f.chroma_h) + "x" +
         std::to_string(f.chroma_v);
}

// Planes of a picture at keep / 8, sized as the decoder's caller sizes them.
struct Planes {
  std::vector<uint8_t> data[3];
  JpegSplitDecoder::Plane plane[3];
  Planes(int width, int height, Factors f, int keep) {
    int w = (width * keep + 7) / 8, h = (height * keep + 7) / 8;
    int chroma_w = (w * f.chroma_h + f.luma_h - 1) / f.luma_h;
    int chroma_h = (h * f.chroma_v + f.luma_v - 1) / f.luma_v;
    for (int i = 0; i < 3; i++) {
      int pw = i == 0 ? w : chroma_w, ph = i == 0 ? h : chroma_h;
      data[i].assign(size_t(pw + 3) * ph, 0xAA);  // a wider pitch, filled, so that a missed sample shows
      plane[i] = {data[i].data(), pw + 3, pw, ph};
    }
  }
};

// How far apart two pictures of the same size are, plane by plane.
struct Difference {
  int max[3] = {};
  double mean[3] = {};
};

Difference compare(const YuvPlanes& a, const YuvPlanes& b) {
  Difference d;
  for (int i = 0; i < 3; i++) {
    int w = i == 0 ? a.width : (a.width + 1) / 2, h = i == 0 ? a.height : (a.height + 1) / 2;
    double sum = 0;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        int diff = std::abs(int(a.plane[i][size_t(y) * a.pitch[i] + x]) - int(b.plane[i][size_t(y) * b.pitch[i] + x]));
        d.max[i] = std::max(d.max[i], diff);
        sum += diff;
      }
    }
    d.mean[i] = sum / (double(w) * h);
  }
  return d;
}

// The limits of a picture that is TurboJPEG's: within a level almost
// everywhere, a few levels at most anywhere.
void expect_close(const Difference& d) {
  for (int i = 0; i < 3; i++) {
    EXPECT_LE(d.mean[i], 0.5) << "plane " << i;
    EXPECT_LE(d.max[i], 4) << "plane " << i;
  }
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Wherever in the data the helper starts, the two threads make exactly the
// picture one reader alone makes, at every scale.
TEST(JpegSplit, AnyStartGivesThePictureOfOneReader) {
  struct Case {
    Factors factors;
    int width, height;
  };
  const Case cases[] = {{F420, 1920, 1080}, {F422, 1002, 746}, {F444, 640, 480}, {F422_TALL, 1000, 562}};
  JpegSplitDecoder decoder;
  decoder.set_min_scan_bytes(0);
  for (const Case& c : cases) {
    auto jpeg = jpeg_encode_factors(picture_scene(c.width, c.height, 7), c.width, c.height, c.factors, 85);
    for (int keep : {4, 2, 1}) {
      SCOPED_TRACE(name(c.factors) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                   std::to_string(keep) + "/8");
      Planes alone(c.width, c.height, c.factors, keep);
      decoder.set_split_at(1.0);
      ASSERT_TRUE(decoder.decode(jpeg, keep, alone.plane));
      EXPECT_FALSE(decoder.last_outcome().met);
      for (double at : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE("helper from " + std::to_string(at));
        Planes split(c.width, c.height, c.factors, keep);
        decoder.set_split_at(at);
        ASSERT_TRUE(decoder.decode(jpeg, keep, split.plane));
        EXPECT_TRUE(decoder.last_outcome().met);
        for (int i = 0; i < 3; i++) EXPECT_EQ(split.data[i], alone.data[i]) << "plane " << i;
      }
    }
  }
}

// Through the Motion JPEG decoder: a large picture scaled for the panel is
// decoded on two threads into TurboJPEG's own picture.
TEST(JpegSplit, SameAsTurboJpeg) {
  struct Case {
    Factors factors;
    int width, height, panel_w, panel_h;
  };
  const Case cases[] = {
      {F420, 1920, 1080, 644, 424},       // 1/2
      {F422, 1920, 1080, 480, 270},       // 1/4
      {F420, 1002, 746, 120, 90},         // 1/8, odd sizes
      {F444, 1280, 720, 640, 360},        // 1/2
      {F422_TALL, 1920, 1080, 644, 424},  // 1/2
  };
  JpegDecoder split, turbo;
  split.split()->set_min_scan_bytes(0);
  turbo.set_split(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c.factors) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    auto jpeg = jpeg_encode_factors(picture_scene(c.width, c.height, 3), c.width, c.height, c.factors, 85);
    YuvPlanes a{}, b{};
    ASSERT_TRUE(split.decode(jpeg, c.panel_w, c.panel_h, &a));
    EXPECT_EQ(split.last_path(), JpegDecoder::Path::split);
    ASSERT_TRUE(turbo.decode(jpeg, c.panel_w, c.panel_h, &b));
    EXPECT_EQ(turbo.last_path(), JpegDecoder::Path::turbojpeg);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    expect_close(compare(a, b));
  }
}

// Pictures of other encoders (cjpeg, ImageMagick, FFmpeg, PIL) and
// photographs as a distribution ships them, at each scale: the program's
// picture is TurboJPEG's own, and the two threads make what one reader
// makes, wherever the helper starts. Pictures the two threads do not take
// (greyscale, progressive, restart markers) are in the set too, to show
// that they are TurboJPEG's alone.
TEST(JpegSplit, PicturesOfOtherEncodersAreTurboJpegs) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(VELMO_JPEG_CORPUS)) {
    if (entry.path().extension() == ".jpg") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 10u);
  JpegDecoder split, turbo;
  split.split()->set_min_scan_bytes(0);
  turbo.set_split(false);
  for (const auto& file : files) {
    auto jpeg = read_file(file);
    std::string name = file.filename().string();
    bool taken = name.find("grey") == std::string::npos && name.find("progressive") == std::string::npos &&
                 name.find("restart") == std::string::npos && name.rfind("photo_", 0) != 0;
    int width = 0, height = 0;
    {
      YuvPlanes full{};
      ASSERT_TRUE(turbo.decode(jpeg, 0, 0, &full)) << name;
      width = full.width;
      height = full.height;
    }
    for (int denom : {2, 4, 8}) {
      SCOPED_TRACE(name + " at 1/" + std::to_string(denom));
      int panel_w = width / denom, panel_h = height / denom;
      split.split()->set_split_at(1.0);
      YuvPlanes alone{}, reference{};
      ASSERT_TRUE(split.decode(jpeg, panel_w, panel_h, &alone));
      EXPECT_EQ(split.last_path(), taken ? JpegDecoder::Path::split : JpegDecoder::Path::turbojpeg);
      ASSERT_TRUE(turbo.decode(jpeg, panel_w, panel_h, &reference));
      ASSERT_EQ(alone.width, reference.width);
      ASSERT_EQ(alone.height, reference.height);
      EXPECT_EQ(alone.width, (width + denom - 1) / denom);
      Difference d = compare(alone, reference);
      expect_close(d);
      RecordProperty(name + " 1/" + std::to_string(denom),
                     "max " + std::to_string(std::max({d.max[0], d.max[1], d.max[2]})) + " mean " +
                         std::to_string(std::max({d.mean[0], d.mean[1], d.mean[2]})));
      if (!taken) continue;
      // The same picture again, one reader's, kept apart from the decoder's
      // planes that the next decodes write.
      std::vector<uint8_t> one[3];
      for (int i = 0; i < 3; i++) {
        int h = i == 0 ? alone.height : (alone.height + 1) / 2;
        one[i].assign(alone.plane[i], alone.plane[i] + size_t(alone.pitch[i]) * h);
      }
      for (double at : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE("helper from " + std::to_string(at));
        split.split()->set_split_at(at);
        YuvPlanes two{};
        ASSERT_TRUE(split.decode(jpeg, panel_w, panel_h, &two));
        EXPECT_TRUE(split.split()->last_outcome().met);
        for (int i = 0; i < 3; i++) {
          int w = i == 0 ? two.width : (two.width + 1) / 2, h = i == 0 ? two.height : (two.height + 1) / 2;
          for (int y = 0; y < h; y++) {
            ASSERT_EQ(0, std::memcmp(two.plane[i] + size_t(y) * two.pitch[i], &one[i][size_t(y) * alone.pitch[i]],
                                     size_t(w)))
                << "plane " << i << " row " << y;
          }
        }
      }
    }
  }
}

// Pictures the two threads do not take, or cannot read, come out of
// TurboJPEG as before.
TEST(JpegSplit, OtherPicturesGoToTurboJpeg) {
  auto scene = picture_scene(1280, 720, 4);
  auto whole = jpeg_encode(scene, 1280, 720, Sampling::s420, 85);
  struct Case {
    const char* what;
    std::vector<uint8_t> jpeg;
    size_t min_scan_bytes;
  };
  std::vector<Case> cases = {
      {"restart markers", jpeg_encode(scene, 1280, 720, Sampling::s420, 85, 4), 0},
      {"greyscale", jpeg_encode(scene, 1280, 720, Sampling::grey, 85), 0},
      {"cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() * 6 / 10)), 0},
      {"small", whole, whole.size() + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JpegDecoder decoder;
    decoder.split()->set_min_scan_bytes(c.min_scan_bytes);
    YuvPlanes picture{};
    ASSERT_TRUE(decoder.decode(c.jpeg, 640, 360, &picture));
    EXPECT_EQ(decoder.last_path(), JpegDecoder::Path::turbojpeg);
    EXPECT_EQ(picture.width, 640);
  }
}

namespace {

// The offset of the first marker `code` in `jpeg` (its FF byte), or 0.
size_t find_marker(const std::vector<uint8_t>& jpeg, uint8_t code) {
  for (size_t i = 2; i + 1 < jpeg.size(); i++) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  }
  return 0;
}

}  // namespace

// Headers the two threads must not trust are refused before anything is
// decoded or given room, and a helper start out of range is taken as the
// nearest one that is not.
TEST(JpegSplit, HeadersAndStartsOutOfRange) {
  auto jpeg = jpeg_encode_factors(picture_scene(640, 480, 5), 640, 480, F420, 85);
  JpegSplitDecoder decoder;
  decoder.set_min_scan_bytes(0);
  Planes alone(640, 480, F420, 4);
  decoder.set_split_at(1.0);
  ASSERT_TRUE(decoder.decode(jpeg, 4, alone.plane));

  // A DC table whose last symbol, a difference of 11 bits that this scene
  // never codes, says 16 bits instead (libjpeg refuses the whole table), and
  // a frame header of 65500 x 65500 over the same data.
  auto dc16 = jpeg;
  size_t dht = find_marker(dc16, 0xC4);
  ASSERT_NE(dht, 0u);
  ASSERT_EQ(dc16[dht + 4] >> 4, 0) << "the first table is a DC table";
  size_t symbols = 0;
  for (int i = 0; i < 16; i++) symbols += dc16[dht + 5 + i];
  ASSERT_EQ(dc16[dht + 5 + 16 + symbols - 1], 11);
  dc16[dht + 5 + 16 + symbols - 1] = 16;
  auto huge = jpeg;
  size_t sof = find_marker(huge, 0xC0);
  ASSERT_NE(sof, 0u);
  huge[sof + 5] = huge[sof + 7] = 0xFF;
  huge[sof + 6] = huge[sof + 8] = 0xDC;
  for (const auto& bad : {dc16, huge}) {
    Planes planes(640, 480, F420, 4);
    decoder.set_split_at(0.5);
    EXPECT_FALSE(decoder.decode(bad, 4, planes.plane));
  }

  for (double at : {std::nan(""), -1.0, -std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity(), 7.0}) {
    SCOPED_TRACE("helper from " + std::to_string(at));
    Planes planes(640, 480, F420, 4);
    decoder.set_split_at(at);
    ASSERT_TRUE(decoder.decode(jpeg, 4, planes.plane));
    for (int i = 0; i < 3; i++) EXPECT_EQ(planes.data[i], alone.data[i]) << "plane " << i;
  }
}

namespace {

// A baseline JPEG of 16 x 16, 4:4:4, quantization 1, whose every block is
// coded from `block`: a DC difference of 0, then AC symbols (run << 4 |
// size) with their values, in the tables below, which have short codes
// (whose values fit in a look-up or not), codes of 12 bits and both kinds of
// ends.
struct Coded {
  uint8_t symbol;
  int value;
};

std::vector<uint8_t> coded_picture(const std::vector<Coded>& block) {
  const uint8_t dc_counts[17] = {0, 1}, dc_symbols[] = {0x00};
  uint8_t ac_counts[17] = {0, 0, 2, 1, 3};
  ac_counts[12] = 2;
  const uint8_t ac_symbols[] = {0x00, 0x08, 0xF0, 0xE1, 0xF1, 0x01, 0x28, 0x18};
  // Codes in canonical order: by symbol, its code and length.
  uint32_t code_of[256] = {}, length_of[256] = {};
  uint32_t code = 0;
  size_t index = 0;
  for (int len = 1; len <= 16; len++, code <<= 1) {
    for (int i = 0; i < ac_counts[len]; i++, code++, index++) {
      code_of[ac_symbols[index]] = code;
      length_of[ac_symbols[index]] = uint32_t(len);
    }
  }
  std::vector<uint8_t> data;
  uint64_t bits = 0;
  int held = 0;
  auto put = [&](uint32_t value, int count) {
    bits = bits << count | (value & ((1u << count) - 1));
    for (held += count; held >= 8; held -= 8) {
      data.push_back(uint8_t(bits >> (held - 8)));
      if (data.back() == 0xFF) data.push_back(0x00);
    }
  };
  for (int b = 0; b < 4 * 3; b++) {
    put(0, 1);  // DC: no difference
    for (const Coded& c : block) {
      put(code_of[c.symbol], int(length_of[c.symbol]));
      int size = c.symbol & 15;
      if (size != 0) put(uint32_t(c.value >= 0 ? c.value : c.value + (1 << size) - 1), size);
    }
  }
  if (held > 0) put(0x7F, 8 - held);  // ones to the byte's end

  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 67, 0x00};
  jpeg.insert(jpeg.end(), 64, 1);
  const uint8_t sof[] = {0xFF, 0xC0, 0x00, 17, 8, 0, 16, 0, 16, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0};
  jpeg.insert(jpeg.end(), std::begin(sof), std::end(sof));
  auto table = [&](uint8_t id, const uint8_t counts[17], const uint8_t* symbols, size_t n) {
    size_t length = 2 + 1 + 16 + n;
    jpeg.insert(jpeg.end(), {0xFF, 0xC4, uint8_t(length >> 8), uint8_t(length), id});
    jpeg.insert(jpeg.end(), counts + 1, counts + 17);
    jpeg.insert(jpeg.end(), symbols, symbols + n);
  };
  table(0x00, dc_counts, dc_symbols, sizeof dc_symbols);
  table(0x10, ac_counts, ac_symbols, sizeof ac_symbols);
  const uint8_t sos[] = {0xFF, 0xDA, 0x00, 12, 3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0};
  jpeg.insert(jpeg.end(), std::begin(sos), std::end(sos));
  jpeg.insert(jpeg.end(), data.begin(), data.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

}  // namespace

// How a block's coefficients end, coded by hand: sixteen zeros that run past
// the block's end and a coefficient in the last place end it as TurboJPEG
// ends it; a coefficient past the last place is refused by the two threads
// and left to TurboJPEG; values of 8 bits with short and 12-bit codes.
TEST(JpegSplit, HandCodedBlockEnds) {
  const Coded zeros16{0xF0, 0};
  struct Case {
    const char* what;
    std::vector<Coded> block;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"sixteen zeros past the end", {{0x01, 1}, zeros16, zeros16, zeros16, zeros16}, true},
      {"sixteen zeros to the last place", {zeros16, zeros16, {0xE1, 1}, zeros16}, true},
      {"a coefficient in the last place", {zeros16, zeros16, zeros16, {0xE1, -1}}, true},
      {"a coefficient past the last place", {zeros16, zeros16, zeros16, {0xF1, 1}, {0x00, 0}}, false},
      {"values of 8 bits", {{0x08, 200}, {0x28, -150}, {0x18, 255}, {0x08, -128}, {0x01, -1}, {0x00, 0}}, true},
  };
  JpegDecoder split, turbo;
  split.split()->set_min_scan_bytes(0);
  split.split()->set_split_at(1.0);
  turbo.set_split(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto jpeg = coded_picture(c.block);
    YuvPlanes a{}, b{};
    ASSERT_TRUE(split.decode(jpeg, 8, 8, &a));
    EXPECT_EQ(split.last_path(), c.taken ? JpegDecoder::Path::split : JpegDecoder::Path::turbojpeg);
    ASSERT_TRUE(turbo.decode(jpeg, 8, 8, &b));
    ASSERT_EQ(a.width, 8);
    ASSERT_EQ(b.width, 8);
    Difference d = compare(a, b);
    for (int i = 0; i < 3; i++) EXPECT_EQ(d.max[i], 0) << "plane " << i;
  }
}
