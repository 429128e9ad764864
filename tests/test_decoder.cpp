// The decode pipeline without a display: the compressed and raw paths, their
// hand-off points and the decode thread. The native window is 0 here, so the
// display fails at every picture and the pipeline goes on without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "app_codec.h"
#include "app_queue.h"
#include "decode_thread.h"
#include "decoder.h"
#include "media_files.h"
#include "recorder.h"
#include "stream_context.h"
#include "test_pictures.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr DecodeTarget NO_WINDOW{0};
const std::string NO_DISPLAY = "SDL_CreateWindowFrom fail.\n";

const std::vector<Rgb> PALETTE_A = {{220, 40, 40}, {40, 200, 60},   {30, 60, 210},
                                    {40, 40, 40},  {220, 220, 220}, {200, 140, 60}};
const std::vector<Rgb> PALETTE_B = {{200, 140, 60}, {220, 220, 220}, {40, 40, 40},
                                    {30, 60, 210},  {40, 200, 60},   {220, 40, 40}};

// Six flat patches, three across and two down.
std::vector<uint8_t> patches_jpeg(int width, int height, Sampling sampling, const std::vector<Rgb>& colours) {
  return jpeg_encode(picture_patches(width, height, 3, 2, colours), width, height, sampling, 95);
}

std::vector<uint8_t> patches_raw(const std::vector<Rgb>& colours) {
  return raw_yuyv(picture_patches(APP_CODEC_WIDTH, APP_CODEC_HEIGHT, 3, 2, colours));
}

// The converted picture is `width` x `height` of planar 4:2:0 in one block,
// laid out as an IYUV texture reads it, and shows `colours` patch by patch
// (full-range values, as the texture is drawn).
void expect_converted(int width, int height, const std::vector<Rgb>& colours) {
  const VideoDecoder* d = video_decoder;
  ASSERT_NE(d->yuv_buffer, nullptr);
  const AVFrame* yuv = d->yuv_frame;
  int chroma_w = (width + 1) / 2, chroma_h = (height + 1) / 2;
  ASSERT_EQ(d->scaler_width, width);
  ASSERT_EQ(d->scaler_height, height);
  ASSERT_EQ(yuv->linesize[0], width);
  ASSERT_EQ(yuv->linesize[1], chroma_w);
  ASSERT_EQ(yuv->linesize[2], chroma_w);
  ASSERT_EQ(yuv->data[0], d->yuv_buffer);
  ASSERT_EQ(yuv->data[1], yuv->data[0] + size_t(width) * height);
  ASSERT_EQ(yuv->data[2], yuv->data[1] + size_t(chroma_w) * chroma_h);
  ASSERT_GE(d->yuv_size, width * height + 2 * chroma_w * chroma_h);
  for (int patch = 0; patch < 6; patch++) {
    int x = (2 * (patch % 3) + 1) * width / 6, y = (2 * (patch / 3) + 1) * height / 4;
    int ey, ecb, ecr;
    jpeg_ycbcr(colours[size_t(patch)], &ey, &ecb, &ecr);
    SCOPED_TRACE("patch " + std::to_string(patch));
    EXPECT_NEAR(yuv->data[0][y * width + x], ey, 4);
    EXPECT_NEAR(yuv->data[1][(y / 2) * chroma_w + x / 2], ecb, 4);
    EXPECT_NEAR(yuv->data[2][(y / 2) * chroma_w + x / 2], ecr, 4);
  }
}

std::string show(const std::vector<uint8_t>& frame) {
  return test_capture_stdout([&] { show_compressed_frame(NO_WINDOW, frame.data(), int32_t(frame.size())); });
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DecoderTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/velmo-decoder-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    media_files_set_folder(dir_.string());
    photo_request = 0;
    recording = 0;
    decoder_init();
    ASSERT_NE(video_decoder, nullptr);
    ASSERT_NE(raw_converter, nullptr);
  }
  void TearDown() override {
    decoder_deinit();
    media_files_set_folder("");
    fs::remove_all(dir_);
  }
  std::vector<fs::path> photos() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".jpg") found.push_back(entry.path());
    }
    return found;
  }
  fs::path dir_;
};

// Each step changes the size, the chroma sampling, the range or several of
// them; the height alone changes at 640 wide. Every picture must be converted
// whole at its own size (a scaler or buffer kept from the step before would
// write past its end or leave stale rows) and into full range, as the texture
// is drawn; ASan checks the buffers, LSan that nothing leaks.
TEST_F(DecoderTest, PicturesOfChangingSizeAndSamplingConvertWhole) {
  enum Kind { JPEG_420, JPEG_422, LIMITED_RANGE_420 };
  struct Step {
    int width, height;
    Kind kind;
  };
  // Limited range comes last: once libavcodec has seen such a picture, it
  // takes every later one of the stream for limited range too.
  const Step steps[] = {
      {640, 480, JPEG_420},  {640, 480, JPEG_422},  {640, 360, JPEG_422},
      {640, 480, JPEG_420},  {1280, 720, JPEG_422}, {320, 240, JPEG_420},
      {1280, 720, JPEG_420}, {1280, 720, JPEG_422}, {1280, 720, LIMITED_RANGE_420},
  };
  const char* kind_names[] = {" 4:2:0", " 4:2:2", " 4:2:0 limited range"};
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height) + kind_names[step.kind]);
    const auto& colours = (n++ % 2 == 0) ? PALETTE_A : PALETTE_B;
    const auto jpeg = step.kind == LIMITED_RANGE_420
                          ? jpeg_encode_itu601(picture_patches(step.width, step.height, 3, 2, colours), step.width,
                                               step.height, 95)
                          : patches_jpeg(step.width, step.height, step.kind == JPEG_420 ? Sampling::s420 : Sampling::s422,
                                         colours);
    EXPECT_EQ(show(jpeg), NO_DISPLAY);
    expect_converted(step.width, step.height, colours);
    EXPECT_EQ(last_decoded_width, step.width);
    EXPECT_EQ(last_decoded_height, step.height);
  }
}

// A frame the decoder rejects prints one line and shows nothing; the next
// frame decodes and shows as if nothing had happened.
TEST_F(DecoderTest, RejectedFramePrintsDecodeErrorAndNextFrameShows) {
  const std::vector<uint8_t> good = patches_jpeg(640, 480, Sampling::s422, PALETTE_A);
  size_t sof = 0, sos = 0;
  for (size_t i = 0; i + 1 < good.size(); i++) {
    if (good[i] == 0xFF && good[i + 1] == 0xC0 && sof == 0) sof = i;
    if (good[i] == 0xFF && good[i + 1] == 0xDA && sos == 0) sos = i;
  }
  ASSERT_GT(sof, 0u);
  ASSERT_GT(sos, sof);
  std::vector<uint8_t> zero_height = good;
  zero_height[sof + 5] = zero_height[sof + 6] = 0;
  // A sound picture of more pixels than the decoder takes (4096 x 4096): a
  // header alone must not make it allocate whatever it says.
  const std::vector<uint8_t> huge = jpeg_encode(picture_patches(4200, 4100, 1, 1, {{90, 90, 90}}), 4200, 4100,
                                                Sampling::s420, 50);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"not a JPEG", std::vector<uint8_t>(500, 0x5a)},
      {"headers without picture data", std::vector<uint8_t>(good.begin(), good.begin() + long(sos))},
      {"picture height 0", zero_height},
      {"picture over the size limit", huge},
      {"start and end markers only", {0xFF, 0xD8, 0xFF, 0xD9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(good), NO_DISPLAY);
    EXPECT_EQ(show(c.bytes), "decode error.\n");
    const auto next = patches_jpeg(640, 480, Sampling::s420, PALETTE_B);
    EXPECT_EQ(show(next), NO_DISPLAY);
    expect_converted(640, 480, PALETTE_B);
  }
}

// Hand-off point of the compressed path: a pending photo takes the frame's
// bytes as they are, even when they do not decode, and several presses
// before that frame give one photo. The recorder gets every compressed frame
// while recording, and never a raw one.
TEST_F(DecoderTest, CompressedFramesGoToPhotoAndRecorderAsReceived) {
  const std::vector<uint8_t> broken(300, 0x33);
  for (int press = 0; press < 3; press++) photo_request = 1;
  EXPECT_EQ(test_count(show(broken), "decode error.\n"), 1);
  EXPECT_EQ(photo_request, 0);
  auto saved = photos();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(read_file(saved[0]), broken);
  show(patches_jpeg(320, 240, Sampling::s420, PALETTE_A));
  EXPECT_EQ(photos().size(), 1u);

  ASSERT_EQ(recorder_start((dir_ / "rec.avi").c_str()), 1);
  recording = 1;
  const auto first = patches_jpeg(320, 240, Sampling::s422, PALETTE_B);
  show(first);
  EXPECT_EQ(recorder.last_frame, first);
  test_capture_stdout([&] {
    const auto raw = patches_raw(PALETTE_A);
    show_raw_frame(NO_WINDOW, raw.data(), int32_t(raw.size()));
  });
  EXPECT_EQ(recorder.last_frame, first);
  recording = 0;
  recorder_stop();
}

// The raw path compresses every picture and logs its size; the JPEG serves a
// pending photo. A frame shorter than one picture is not converted and leaves
// the request pending.
TEST_F(DecoderTest, RawPictureIsCompressedLoggedAndServesThePhoto) {
  const auto raw = patches_raw(PALETTE_A);
  photo_request = 1;
  std::string out = test_capture_stdout([&] { show_raw_frame(NO_WINDOW, raw.data(), int32_t(raw.size() - 1)); });
  EXPECT_EQ(test_count(out, "jpeg size is"), 0);
  EXPECT_EQ(photo_request, 1);
  EXPECT_TRUE(photos().empty());

  out = test_capture_stdout([&] { show_raw_frame(NO_WINDOW, raw.data(), int32_t(raw.size())); });
  EXPECT_EQ(photo_request, 0);
  auto saved = photos();
  ASSERT_EQ(saved.size(), 1u);
  const auto jpeg = read_file(saved[0]);
  EXPECT_EQ(test_count(out, " F: velmoDlg,\tL: 601: jpeg size is " + std::to_string(jpeg.size()) + " \n"), 1);
  // The photo is the picture: it decodes to 320 x 240 with the same patches.
  show(jpeg);
  expect_converted(APP_CODEC_WIDTH, APP_CODEC_HEIGHT, PALETTE_A);
}

// The decode thread against a queue filled as the receivers fill it. The
// context's format says raw (4) throughout, as if a raw frame had just
// arrived: the frames' own codes must choose the paths. An empty frame and
// one longer than the work buffer are dropped without harm.
TEST_F(DecoderTest, DecodeThreadTakesEachFrameDownItsOwnPath) {
  StreamContext ctx;
  ctx.queue = app_queue_create();
  stream_context_set_params(&ctx, FORMAT_RAW_YUYV, 1280, 720);
  auto push = [&](int32_t format, const std::vector<uint8_t>& bytes, uint32_t size) {
    StreamFrame* frame = stream_frame_new(size);
    ASSERT_NE(frame, nullptr);
    frame->format = format;
    frame->size = size;
    std::copy(bytes.begin(), bytes.begin() + long(std::min<size_t>(bytes.size(), size)), frame->data);
    ASSERT_TRUE(app_queue_push(ctx.queue, frame));
  };
  const auto first = patches_jpeg(640, 480, Sampling::s420, PALETTE_A);
  const auto raw = patches_raw(PALETTE_B);
  const auto last = patches_jpeg(1280, 720, Sampling::s422, PALETTE_B);
  push(2, first, uint32_t(first.size()));
  push(FORMAT_RAW_YUYV, raw, uint32_t(raw.size()));
  push(2, {}, 0);
  push(2, first, FRAME_BUFFER_SIZE + 1);
  push(FORMAT_I_FRAME, last, uint32_t(last.size()));
  photo_request = 1;

  stream_context = &ctx;
  std::string out = test_capture_stdout([&] {
    decode_running = 1;
    std::thread thread(decode_thread_proc, NO_WINDOW);
    EXPECT_TRUE(test_wait_until([&] { return !app_queue_has_frame(ctx.queue) && last_decoded_width == 1280; }));
    decode_running = 0;
    thread.join();
  });
  stream_context = nullptr;
  app_queue_destroy(ctx.queue);

  EXPECT_EQ(test_count(out, "decode error."), 0);
  EXPECT_EQ(test_count(out, "jpeg size is"), 1);
  EXPECT_EQ(test_count(out, "frame of 1536001 bytes dropped"), 1);
  EXPECT_EQ(video_width, 1280);
  EXPECT_EQ(video_height, 720);
  expect_converted(1280, 720, PALETTE_B);
  auto saved = photos();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(read_file(saved[0]), first);
}

}  // namespace
