// The Motion JPEG decoder: TurboJPEG into planar 4:2:0 at the panel's scale,
// FFmpeg for the pictures TurboJPEG refuses. Pictures are compared with what
// the FFmpeg decoder makes of the same bytes, with their known colours, and
// with the full-size picture shrunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "ffmpeg_decoder.h"
#include "jpeg_decoder.h"
#include "log.h"
#include "test_pictures.h"

namespace {

const std::vector<Rgb> PALETTE = {{220, 40, 40}, {40, 200, 60},   {30, 60, 210},
                                  {40, 40, 40},  {220, 220, 220}, {200, 140, 60}};

const char* sampling_name(Sampling sampling) {
  switch (sampling) {
    case Sampling::s420: return "4:2:0";
    case Sampling::s422: return "4:2:2";
    case Sampling::s444: return "4:4:4";
    case Sampling::grey: return "grey";
  }
  return "?";
}

struct Difference {
  int max = 0;
  double mean = 0;
};

Difference compare_plane(const uint8_t* a, int a_pitch, const uint8_t* b, int b_pitch, int width, int height) {
  Difference d;
  double sum = 0;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      int diff = std::abs(int(a[size_t(y) * a_pitch + x]) - int(b[size_t(y) * b_pitch + x]));
      d.max = std::max(d.max, diff);
      sum += diff;
    }
  }
  d.mean = sum / (double(width) * height);
  return d;
}

// Plane `plane` of `big` shrunk to `width` x `height` by averaging the samples
// whose centres fall into each output sample's area.
std::vector<uint8_t> shrink_plane(const YuvPlanes& big, int plane, int width, int height) {
  int big_w = plane == 0 ? big.width : (big.width + 1) / 2;
  int big_h = plane == 0 ? big.height : (big.height + 1) / 2;
  std::vector<uint8_t> out(size_t(width) * height);
  for (int y = 0; y < height; y++) {
    int y0 = y * big_h / height, y1 = std::max(y0 + 1, (y + 1) * big_h / height);
    for (int x = 0; x < width; x++) {
      int x0 = x * big_w / width, x1 = std::max(x0 + 1, (x + 1) * big_w / width);
      int sum = 0;
      for (int yy = y0; yy < y1; yy++) {
        for (int xx = x0; xx < x1; xx++) sum += big.plane[plane][size_t(yy) * big.pitch[plane] + xx];
      }
      out[size_t(y) * width + x] = uint8_t((sum + (x1 - x0) * (y1 - y0) / 2) / ((x1 - x0) * (y1 - y0)));
    }
  }
  return out;
}

// The picture is `width` x `height` of 4:2:0 and shows PALETTE as six
// patches, three across and two down (full-range values).
void expect_patches(const YuvPlanes& picture, int width, int height, bool grey) {
  ASSERT_EQ(picture.width, width);
  ASSERT_EQ(picture.height, height);
  ASSERT_GE(picture.pitch[0], width);
  ASSERT_GE(picture.pitch[1], (width + 1) / 2);
  ASSERT_GE(picture.pitch[2], (width + 1) / 2);
  for (int patch = 0; patch < 6; patch++) {
    int x = (2 * (patch % 3) + 1) * width / 6, y = (2 * (patch / 3) + 1) * height / 4;
    int ey, ecb, ecr;
    jpeg_ycbcr(PALETTE[size_t(patch)], &ey, &ecb, &ecr);
    if (grey) ecb = ecr = 128;
    SCOPED_TRACE("patch " + std::to_string(patch));
    EXPECT_NEAR(picture.plane[0][size_t(y) * picture.pitch[0] + x], ey, 4);
    EXPECT_NEAR(picture.plane[1][size_t(y / 2) * picture.pitch[1] + x / 2], ecb, 4);
    EXPECT_NEAR(picture.plane[2][size_t(y / 2) * picture.pitch[2] + x / 2], ecr, 4);
  }
}

// The same JPEG without its Huffman tables (DHT segments), as Motion JPEG
// cameras send it: the decoder is to use the standard tables, which libjpeg
// encodes with.
std::vector<uint8_t> without_huffman_tables(const std::vector<uint8_t>& jpeg) {
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    uint8_t marker = jpeg[at + 1];
    size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (marker == 0xDA) break;  // the scan: copied whole below
    if (marker != 0xC4) out.insert(out.end(), jpeg.begin() + long(at), jpeg.begin() + long(at + 2 + length));
    at += 2 + length;
  }
  out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
  return out;
}

// A lossless JPEG (SOF3) of the patches, which FFmpeg decodes and TurboJPEG
// 2.1 does not.
std::vector<uint8_t> lossless_patches(int width, int height) {
  std::vector<uint8_t> jpeg;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_LJPEG);
  if (codec == nullptr) return jpeg;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUVJ420P;
  context->time_base = {1, 30};
  frame->format = AV_PIX_FMT_YUVJ420P;
  frame->width = width;
  frame->height = height;
  if (avcodec_open2(context, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        int c[3];
        jpeg_ycbcr(PALETTE[size_t((y * 2 / height) * 3 + x * 3 / width)], &c[0], &c[1], &c[2]);
        frame->data[0][y * frame->linesize[0] + x] = uint8_t(c[0]);
        if (x % 2 == 0 && y % 2 == 0) {
          frame->data[1][(y / 2) * frame->linesize[1] + x / 2] = uint8_t(c[1]);
          frame->data[2][(y / 2) * frame->linesize[2] + x / 2] = uint8_t(c[2]);
        }
      }
    }
    if (avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0) {
      jpeg.assign(packet->data, packet->data + packet->size);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return jpeg;
}

class JpegDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    av_log_set_level(AV_LOG_QUIET);
    reference_ = ffmpeg_decoder_create();
    ASSERT_NE(reference_, nullptr);
  }
  void TearDown() override { ffmpeg_decoder_free(reference_); }

  // What the FFmpeg path makes of the same bytes.
  YuvPlanes reference(const std::vector<uint8_t>& jpeg) {
    YuvPlanes planes{};
    EXPECT_TRUE(ffmpeg_decoder_decode(reference_, jpeg.data(), int32_t(jpeg.size())));
    EXPECT_TRUE(ffmpeg_decoder_convert(reference_));
    for (int i = 0; i < 3; i++) {
      planes.plane[i] = reference_->yuv_frame->data[i];
      planes.pitch[i] = reference_->yuv_frame->linesize[i];
    }
    planes.width = reference_->frame->width;
    planes.height = reference_->frame->height;
    return planes;
  }

  FfmpegDecoder* reference_ = nullptr;
};

// Every sampling, at even and odd sizes, one after the other through one
// decoder (so that a layout left from the picture before shows): TurboJPEG
// decodes it at full size into 4:2:0 that shows the right colours and
// matches FFmpeg's decode and conversion of the same picture.
TEST_F(JpegDecoderTest, EverySamplingDecodesLikeFfmpeg) {
  struct Case {
    Sampling sampling;
    int width, height;
  };
  const Case cases[] = {
      {Sampling::s420, 640, 480}, {Sampling::s422, 640, 480}, {Sampling::grey, 640, 480},
      {Sampling::s444, 640, 480}, {Sampling::s420, 333, 247}, {Sampling::s422, 333, 247},
      {Sampling::grey, 333, 247}, {Sampling::s444, 333, 247}, {Sampling::s420, 640, 480},
  };
  JpegDecoder decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sampling_name(c.sampling)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    bool grey = c.sampling == Sampling::grey;
    auto patches = jpeg_encode(picture_patches(c.width, c.height, 3, 2, PALETTE), c.width, c.height, c.sampling, 95);
    YuvPlanes picture{};
    ASSERT_TRUE(decoder.decode(patches, 0, 0, &picture));
    EXPECT_EQ(decoder.last_path(), JpegDecoder::Path::turbojpeg);
    expect_patches(picture, c.width, c.height, grey);

    auto scene = jpeg_encode(picture_scene(c.width, c.height, 3), c.width, c.height, c.sampling, 85);
    ASSERT_TRUE(decoder.decode(scene, 0, 0, &picture));
    YuvPlanes ffmpeg = reference(scene);
    ASSERT_EQ(picture.width, ffmpeg.width);
    ASSERT_EQ(picture.height, ffmpeg.height);
    for (int plane = 0; plane < 3; plane++) {
      SCOPED_TRACE("plane " + std::to_string(plane));
      int w = plane == 0 ? c.width : (c.width + 1) / 2, h = plane == 0 ? c.height : (c.height + 1) / 2;
      Difference d = compare_plane(picture.plane[plane], picture.pitch[plane], ffmpeg.plane[plane],
                                   ffmpeg.pitch[plane], w, h);
      // Luma differs only by the decoders' rounding; chroma by how each
      // halves it (FFmpeg's scaler places odd sizes and 4:4:4 differently).
      EXPECT_LE(d.mean, 2.0);
      if (plane == 0) {
        EXPECT_LE(d.max, 8);
      }
    }
  }
}

// A picture scaled for a small panel looks like the full-size picture shrunk
// to the same size.
TEST_F(JpegDecoderTest, ScaledPictureMatchesFullPictureShrunk) {
  struct Case {
    Sampling sampling;
    int width, height, panel_w, panel_h;
    int scaled_w, scaled_h;
  };
  const Case cases[] = {
      {Sampling::s420, 1280, 720, 640, 360, 640, 360},   // 1/2
      {Sampling::s422, 1920, 1080, 644, 424, 960, 540},  // 1/2
      {Sampling::s422, 1920, 1080, 480, 270, 480, 270},  // 1/4
      {Sampling::s420, 1920, 1080, 200, 100, 240, 135},  // 1/8
      {Sampling::s422, 1002, 746, 125, 90, 126, 94},     // 1/8, odd sizes
      {Sampling::s444, 1280, 720, 640, 360, 640, 360},
      {Sampling::grey, 1280, 720, 640, 360, 640, 360},
  };
  JpegDecoder scaled_decoder;
  JpegDecoder full_decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sampling_name(c.sampling)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " in " + std::to_string(c.panel_w) + "x" + std::to_string(c.panel_h));
    auto jpeg = jpeg_encode(picture_scene(c.width, c.height, 5), c.width, c.height, c.sampling, 85);
    YuvPlanes scaled{}, full{};
    ASSERT_TRUE(scaled_decoder.decode(jpeg, c.panel_w, c.panel_h, &scaled));
    ASSERT_TRUE(full_decoder.decode(jpeg, 0, 0, &full));
    EXPECT_NE(scaled_decoder.last_path(), JpegDecoder::Path::ffmpeg);  // TurboJPEG, or two threads when large
    ASSERT_EQ(scaled.width, c.scaled_w);
    ASSERT_EQ(scaled.height, c.scaled_h);
    for (int plane = 0; plane < 3; plane++) {
      SCOPED_TRACE("plane " + std::to_string(plane));
      int w = plane == 0 ? scaled.width : (scaled.width + 1) / 2;
      int h = plane == 0 ? scaled.height : (scaled.height + 1) / 2;
      std::vector<uint8_t> shrunk = shrink_plane(full, plane, w, h);
      Difference d = compare_plane(scaled.plane[plane], scaled.pitch[plane], shrunk.data(), w, w, h);
      // Scaling in the IDCT filters sharp edges a little otherwise than
      // averaging does.
      EXPECT_LE(d.mean, 4.0);
    }
  }
}

// Motion JPEG pictures usually leave out their Huffman tables: both decoders
// use the standard ones and make the same picture as of the full JPEG.
TEST_F(JpegDecoderTest, PictureWithoutHuffmanTablesDecodesOnBothPaths) {
  for (Sampling sampling : {Sampling::s422, Sampling::s420}) {
    SCOPED_TRACE(sampling_name(sampling));
    auto full = jpeg_encode(picture_patches(640, 480, 3, 2, PALETTE), 640, 480, sampling, 95);
    auto bare = without_huffman_tables(full);
    ASSERT_LT(bare.size(), full.size());

    JpegDecoder decoder;
    YuvPlanes with{}, without{};
    ASSERT_TRUE(decoder.decode(full, 0, 0, &with));
    std::vector<uint8_t> with_y(with.plane[0], with.plane[0] + size_t(with.pitch[0]) * with.height);
    ASSERT_TRUE(decoder.decode(bare, 0, 0, &without));
    EXPECT_EQ(decoder.last_path(), JpegDecoder::Path::turbojpeg);
    expect_patches(without, 640, 480, false);
    EXPECT_EQ(compare_plane(with_y.data(), with.pitch[0], without.plane[0], without.pitch[0], 640, 480).max, 0);

    // The fallback's decoder takes it as well.
    expect_patches(reference(bare), 640, 480, false);
  }
}

// A picture TurboJPEG refuses (lossless) is decoded by FFmpeg at full size;
// the refusal is logged once, and TurboJPEG takes the pictures after it.
TEST_F(JpegDecoderTest, RefusedPictureGoesToFfmpeg) {
  auto lossless = lossless_patches(320, 240);
  ASSERT_FALSE(lossless.empty());
  struct Lines {
    int info = 0;
  } lines;
  log_set_sink([](LogLevel level, const char*, void* user) {
    if (level == LogLevel::info) static_cast<Lines*>(user)->info++;
  }, &lines);

  JpegDecoder decoder;
  YuvPlanes picture{};
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(decoder.decode(lossless, 160, 120, &picture));
    EXPECT_EQ(decoder.last_path(), JpegDecoder::Path::ffmpeg);
    expect_patches(picture, 320, 240, false);
  }
  auto normal = jpeg_encode(picture_patches(320, 240, 3, 2, PALETTE), 320, 240, Sampling::s422, 95);
  ASSERT_TRUE(decoder.decode(normal, 0, 0, &picture));
  EXPECT_EQ(decoder.last_path(), JpegDecoder::Path::turbojpeg);
  expect_patches(picture, 320, 240, false);
  log_set_sink(nullptr, nullptr);
  EXPECT_EQ(lines.info, 1);
}

// Bytes that are no picture fail on both decoders without harm, and the next
// picture decodes; a picture cut short still shows what arrived.
TEST_F(JpegDecoderTest, CorruptBytesFailAndTheNextPictureDecodes) {
  auto good = jpeg_encode(picture_patches(640, 480, 3, 2, PALETTE), 640, 480, Sampling::s422, 95);
  std::vector<uint8_t> noise(5000);
  uint32_t seed = 7;
  for (auto& byte : noise) byte = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  std::vector<uint8_t> headers_only(good.begin(), good.begin() + 300);
  std::vector<uint8_t> no_scan = good;
  no_scan.resize(good.size() / 2);
  std::vector<uint8_t> zero_size = good;
  for (size_t i = 2; i + 8 < zero_size.size(); i++) {
    if (zero_size[i] == 0xFF && zero_size[i + 1] == 0xC0) {  // SOF0: height and width to 0
      zero_size[i + 5] = zero_size[i + 6] = zero_size[i + 7] = zero_size[i + 8] = 0;
      break;
    }
  }
  const std::vector<uint8_t> failing[] = {noise, headers_only, zero_size, {0xFF, 0xD8}};

  JpegDecoder decoder;
  YuvPlanes picture{};
  ASSERT_TRUE(decoder.decode(good, 0, 0, &picture));
  for (const auto& bad : failing) {
    SCOPED_TRACE("input of " + std::to_string(bad.size()) + " bytes");
    YuvPlanes untouched{};
    EXPECT_FALSE(decoder.decode(bad, 0, 0, &untouched));
    EXPECT_EQ(untouched.plane[0], nullptr);
    ASSERT_TRUE(decoder.decode(good, 0, 0, &picture));
    EXPECT_EQ(decoder.last_path(), JpegDecoder::Path::turbojpeg);
    expect_patches(picture, 640, 480, false);
  }
  ASSERT_TRUE(decoder.decode(no_scan, 0, 0, &picture));
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 480);
  EXPECT_FALSE(decoder.decode({}, 0, 0, &picture));
}

// Planes of exactly the picture's size, rows without padding, each followed
// by guard bytes that nothing may write.
class TightPlanes : public YuvDestination {
 public:
  static constexpr size_t GUARD = 64;
  bool yuv_planes(int width, int height, uint8_t* plane[3], int pitch[3]) override {
    asked++;
    if (refuse) return false;
    int widths[3] = {width, (width + 1) / 2, (width + 1) / 2};
    int heights[3] = {height, (height + 1) / 2, (height + 1) / 2};
    for (int i = 0; i < 3; i++) {
      buffers[i].assign(size_t(widths[i]) * heights[i] + GUARD, 0xA5);
      plane[i] = buffers[i].data();
      pitch[i] = widths[i];
    }
    return true;
  }
  bool guards_intact() const {
    for (const auto& buffer : buffers) {
      for (size_t i = buffer.size() - GUARD; i < buffer.size(); i++) {
        if (buffer[i] != 0xA5) return false;
      }
    }
    return true;
  }
  int asked = 0;
  bool refuse = false;
  std::vector<uint8_t> buffers[3];
};

// decode_into writes the same picture as decode into planes of exactly its
// size, at even and odd sizes, scaled or not, on either decoder, and never
// past them; a destination without planes drops the picture only.
TEST_F(JpegDecoderTest, DecodeIntoTightPlanesMatchesDecode) {
  struct Case {
    Sampling sampling;
    int width, height, panel_w, panel_h;
  };
  const Case cases[] = {
      {Sampling::s420, 640, 480, 0, 0},       {Sampling::s420, 333, 247, 0, 0},   {Sampling::s422, 640, 480, 0, 0},
      {Sampling::s422, 333, 247, 0, 0},       {Sampling::grey, 333, 247, 0, 0},   {Sampling::s444, 333, 247, 0, 0},
      {Sampling::s420, 1920, 1080, 200, 100}, {Sampling::s422, 1002, 746, 300, 180},
  };
  JpegDecoder into, own;
  TightPlanes tight;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sampling_name(c.sampling)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " in " + std::to_string(c.panel_w) + "x" + std::to_string(c.panel_h));
    auto jpeg = jpeg_encode(picture_scene(c.width, c.height, 2), c.width, c.height, c.sampling, 85);
    int width = 0, height = 0;
    ASSERT_TRUE(into.decode_into(jpeg, c.panel_w, c.panel_h, &tight, &width, &height));
    EXPECT_NE(into.last_path(), JpegDecoder::Path::ffmpeg);  // the large ones on two threads
    YuvPlanes expected{};
    ASSERT_TRUE(own.decode(jpeg, c.panel_w, c.panel_h, &expected));
    ASSERT_EQ(width, expected.width);
    ASSERT_EQ(height, expected.height);
    EXPECT_TRUE(tight.guards_intact());
    for (int plane = 0; plane < 3; plane++) {
      int w = plane == 0 ? width : (width + 1) / 2, h = plane == 0 ? height : (height + 1) / 2;
      EXPECT_EQ(compare_plane(tight.buffers[plane].data(), w, expected.plane[plane], expected.pitch[plane], w, h).max,
                0)
          << "plane " << plane;
    }
  }

  auto lossless = lossless_patches(320, 240);
  YuvPlanes view{};
  int width = 0, height = 0;
  ASSERT_TRUE(into.decode_into(lossless, 0, 0, &tight, &width, &height));
  EXPECT_EQ(into.last_path(), JpegDecoder::Path::ffmpeg);
  EXPECT_TRUE(tight.guards_intact());
  for (int i = 0; i < 3; i++) {
    view.plane[i] = tight.buffers[i].data();
    view.pitch[i] = i == 0 ? width : (width + 1) / 2;
  }
  view.width = width;
  view.height = height;
  expect_patches(view, 320, 240, false);

  auto good = jpeg_encode(picture_patches(320, 240, 3, 2, PALETTE), 320, 240, Sampling::s422, 95);
  tight.refuse = true;
  tight.asked = 0;
  EXPECT_FALSE(into.decode_into(good, 0, 0, &tight, nullptr, nullptr));
  EXPECT_EQ(tight.asked, 1);  // and FFmpeg was not asked to decode it again
  tight.refuse = false;
  tight.asked = 0;
  ASSERT_TRUE(into.decode_into(good, 0, 0, &tight, nullptr, nullptr));
  EXPECT_EQ(tight.asked, 1);
}

TEST(JpegScaleTest, SmallestFactorThatCoversThePanel) {
  struct Case {
    int picture_w, picture_h, panel_w, panel_h;
    int num, denom;
  };
  const Case cases[] = {
      {1920, 1080, 644, 424, 1, 2},    // 960x540; 1/4 is 270 rows
      {1280, 720, 644, 424, 1, 1},     // 1/2 is 640 wide
      {1920, 1080, 0, 0, 1, 1},        // the panel's size not known
      {1920, 1080, 644, 0, 1, 1},
      {1920, 1080, 1920, 1080, 1, 1},  // the same size
      {1920, 1080, 3840, 2160, 1, 1},  // a larger panel: never scaled up
      {1920, 1080, 240, 135, 1, 8},
      {1920, 1080, 100, 100, 1, 8},    // smaller than the smallest factor
      {640, 480, 320, 240, 1, 2},
      {640, 480, 321, 240, 1, 1},
      {640, 480, 161, 1, 1, 2},
      {640, 480, 160, 1, 1, 4},
      {1001, 1001, 126, 126, 1, 8},    // scaled sizes round up
      {1001, 1001, 127, 126, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture_w) + "x" + std::to_string(c.picture_h) + " in " +
                 std::to_string(c.panel_w) + "x" + std::to_string(c.panel_h));
    JpegScale scale = jpeg_choose_scale(c.picture_w, c.picture_h, c.panel_w, c.panel_h);
    EXPECT_EQ(scale.num * c.denom, c.num * scale.denom) << scale.num << "/" << scale.denom;
  }
  EXPECT_EQ(jpeg_scaled(1080, {1, 8}), 135);
  EXPECT_EQ(jpeg_scaled(1001, {1, 8}), 126);
}

}  // namespace
