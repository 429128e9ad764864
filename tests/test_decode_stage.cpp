// The decode stage without a screen: the compressed and raw paths, their
// hand-offs to the photo and the recorder, the display sink's pictures, the
// copies of one picture from both transports, and the stage's thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "raw_converter.h"
#include "frame_queue.h"
#include "camsim.h"
#include "capture_sinks.h"
#include "decode_stage.h"
#include "ffmpeg_decoder.h"
#include "media_files.h"
#include "preview.h"
#include "recorder.h"
#include "shell.h"
#include "frame_source.h"
#include "stream_context.h"
#include "temp_folder.h"
#include "test_pictures.h"
#include "test_support.h"
#include "transport_copies.h"
#include "zudared.h"

namespace {

namespace fs = std::filesystem;

// A display sink that keeps what it was handed.
class TestScreen final : public PictureSink {
 public:
  Picture* picture_buffer() override { return &picture; }
  void picture_ready() override { shown++; }
  Picture picture;
  int shown = 0;
};

const std::vector<Rgb> PALETTE_A = {{220, 40, 40}, {40, 200, 60},   {30, 60, 210},
                                    {40, 40, 40},  {220, 220, 220}, {200, 140, 60}};
const std::vector<Rgb> PALETTE_B = {{200, 140, 60}, {220, 220, 220}, {40, 40, 40},
                                    {30, 60, 210},  {40, 200, 60},   {220, 40, 40}};

// Six flat patches, three across and two down.
std::vector<uint8_t> patches_jpeg(int width, int height, Sampling sampling, const std::vector<Rgb>& colours) {
  return jpeg_encode(picture_patches(width, height, 3, 2, colours), width, height, sampling, 95);
}

std::vector<uint8_t> patches_raw(const std::vector<Rgb>& colours) {
  return raw_yuyv(picture_patches(RAW_WIDTH, RAW_HEIGHT, 3, 2, colours));
}

// The picture is `width` x `height` of planar 4:2:0, laid out as an IYUV
// texture reads it, and shows `colours` patch by patch (full-range values, as
// the texture is drawn).
void expect_converted(const Picture& p, int width, int height, const std::vector<Rgb>& colours) {
  int chroma_w = (width + 1) / 2;
  ASSERT_EQ(p.kind, PICTURE_IYUV);
  ASSERT_EQ(p.width, width);
  ASSERT_EQ(p.height, height);
  ASSERT_GE(p.pitch[0], width);
  ASSERT_GE(p.pitch[1], chroma_w);
  ASSERT_GE(p.pitch[2], chroma_w);
  for (int patch = 0; patch < 6; patch++) {
    int x = (2 * (patch % 3) + 1) * width / 6, y = (2 * (patch / 3) + 1) * height / 4;
    int ey, ecb, ecr;
    jpeg_ycbcr(colours[size_t(patch)], &ey, &ecb, &ecr);
    SCOPED_TRACE("patch " + std::to_string(patch));
    EXPECT_NEAR(p.plane[0][y * p.pitch[0] + x], ey, 4);
    EXPECT_NEAR(p.plane[1][(y / 2) * p.pitch[1] + x / 2], ecb, 4);
    EXPECT_NEAR(p.plane[2][(y / 2) * p.pitch[2] + x / 2], ecr, 4);
  }
}

// A frame as a receiver queues it.
struct OwnedFrame {
  OwnedFrame(int32_t format, const std::vector<uint8_t>& data, uint32_t index = 0, uint8_t transport = FRAME_FROM_TCP,
             uint32_t arrival_ms = 0)
      : bytes(data) {
    frame = StreamFrame{};
    frame.format = format;
    frame.size = uint32_t(bytes.size());
    frame.index = index;
    frame.data = bytes.data();
    frame.transport = transport;
    frame.arrival_ms = arrival_ms;
  }
  std::vector<uint8_t> bytes;
  StreamFrame frame;
};

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DecoderTest : public testing::Test {
 protected:
  void SetUp() override {
    media_files_set_folder(dir_.string());
  }
  void TearDown() override {
    media_files_set_folder("");
  }
  std::vector<fs::path> photos() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".jpg") found.push_back(entry.path());
    }
    return found;
  }
  // One compressed frame through the stage; what it logged.
  std::string show(const std::vector<uint8_t>& bytes) {
    OwnedFrame f(2, bytes);
    return test_capture_stdout([&] { stage.handle_frame(f.frame); });
  }
  std::string show_raw(const std::vector<uint8_t>& bytes) {
    OwnedFrame f(FORMAT_RAW_YUYV, bytes);
    return test_capture_stdout([&] { stage.handle_frame(f.frame); });
  }
  TempFolder temp_{"velmo-decoder"};
  const fs::path dir_ = temp_.path();
  TestScreen screen;
  PhotoSink photo;
  RecordSink record{zudared_recorder()};
  DecodeStage stage{nullptr, DecodeSinks{&screen, &photo, &record}};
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
    int shown = screen.shown;
    EXPECT_EQ(test_count(show(jpeg), "decode error."), 0);
    EXPECT_EQ(screen.shown, shown + 1);
    expect_converted(screen.picture, step.width, step.height, colours);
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
    EXPECT_EQ(test_count(show(good), "decode error."), 0);
    int shown = screen.shown;
    // The line is the one the user sees for a picture that does not decode
    // (the decoders' own reasons may come with it at the debug level).
    EXPECT_EQ(test_count(show(c.bytes), "decode error.\n"), 1);
    EXPECT_EQ(screen.shown, shown);
    const auto next = patches_jpeg(640, 480, Sampling::s420, PALETTE_B);
    EXPECT_EQ(test_count(show(next), "decode error."), 0);
    expect_converted(screen.picture, 640, 480, PALETTE_B);
  }
}

// Hand-off point of the compressed path: a pending photo takes the frame's
// bytes as they are, even when they do not decode, and several presses
// before that frame give one photo. The recorder gets every compressed frame
// while recording, and never a raw one.
TEST_F(DecoderTest, CompressedFramesGoToPhotoAndRecorderAsReceived) {
  const std::vector<uint8_t> broken(300, 0x33);
  int told = 0;
  std::string told_path;
  photo.set_done([&](bool saved, const std::string& path, int) {
    told += saved ? 1 : 100;
    told_path = path;
  });
  for (int press = 0; press < 3; press++) photo.request();
  EXPECT_EQ(test_count(show(broken), "decode error.\n"), 1);
  EXPECT_FALSE(photo.pending());
  auto saved = photos();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(read_file(saved[0]), broken);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(told_path, saved[0].string());
  show(patches_jpeg(320, 240, Sampling::s420, PALETTE_A));
  EXPECT_EQ(photos().size(), 1u);

  ASSERT_EQ(zudared_recorder().start((dir_ / "rec.avi").c_str()), 1);
  record.set_enabled(true);
  const auto first = patches_jpeg(320, 240, Sampling::s422, PALETTE_B);
  show(first);
  EXPECT_EQ(zudared_recorder().last_frame, first);
  record.set_enabled(false);
  show(patches_jpeg(320, 240, Sampling::s420, PALETTE_A));
  EXPECT_EQ(zudared_recorder().last_frame, first);
  zudared_recorder().stop();
}

// The raw path shows every picture as RGB24 and compresses it when a photo or
// the recording wants it; that JPEG serves the photo and goes into the
// recording. A frame shorter than one picture is not converted and leaves the
// request pending.
TEST_F(DecoderTest, RawPictureIsShownAndItsJpegServesPhotoAndRecording) {
  const auto raw = patches_raw(PALETTE_A);
  photo.request();
  std::string out = show_raw(std::vector<uint8_t>(raw.begin(), raw.end() - 1));
  EXPECT_EQ(test_count(out, "jpeg size is"), 0);
  EXPECT_TRUE(photo.pending());
  EXPECT_TRUE(photos().empty());
  EXPECT_EQ(screen.shown, 0);

  out = show_raw(raw);
  EXPECT_FALSE(photo.pending());
  EXPECT_EQ(screen.shown, 1);
  EXPECT_EQ(screen.picture.kind, PICTURE_RGB24);
  EXPECT_EQ(screen.picture.width, RAW_WIDTH);
  auto saved = photos();
  ASSERT_EQ(saved.size(), 1u);
  const auto jpeg = read_file(saved[0]);
  EXPECT_EQ(test_count(out, " F: velmoDlg,\tL: 601: jpeg size is " + std::to_string(jpeg.size()) + " \n"), 1);
  // Nobody wants the next one: it is shown, not compressed.
  EXPECT_EQ(test_count(show_raw(raw), "jpeg size is"), 0);

  // Recording a raw camera records decodable pictures.
  ASSERT_EQ(zudared_recorder().start((dir_ / "raw.avi").c_str()), 1);
  record.set_enabled(true);
  show_raw(raw);
  EXPECT_EQ(zudared_recorder().last_frame, jpeg);
  record.set_enabled(false);
  zudared_recorder().stop();

  // The photo is the picture: it decodes to 320 x 240 with the same patches.
  show(jpeg);
  expect_converted(screen.picture, RAW_WIDTH, RAW_HEIGHT, PALETTE_A);
}

// A picture the camera sends over both transports is decoded and shown once;
// the recorder still gets both copies. A copy is told by its bytes alone:
// the frame numbers below are those of cameras that number each transport
// their own way (one number for everything, the same number for different
// pictures, different numbers for one picture, none at all). Each picture
// pairs with one copy, so a still picture sent again is shown again; bytes
// seen on the other transport long before are a new picture.
TEST_F(DecoderTest, CopyFromTheOtherTransportIsToldByItsBytes) {
  const std::vector<uint8_t> pictures[] = {
      patches_jpeg(320, 240, Sampling::s420, PALETTE_A), patches_jpeg(320, 240, Sampling::s420, PALETTE_B),
      patches_jpeg(320, 240, Sampling::s422, PALETTE_A), patches_jpeg(320, 240, Sampling::s422, PALETTE_B)};
  struct Step {
    int picture;
    uint32_t index;
    uint8_t transport;
    uint32_t arrival_ms;
    bool shown;
  };
  const Step steps[] = {
      {0, 7, FRAME_FROM_UDP, 1000, true},  {0, 7, FRAME_FROM_TCP, 1010, false},  // the ordinary copy
      {1, 7, FRAME_FROM_TCP, 1040, true},  {1, 8, FRAME_FROM_UDP, 1045, false},  // one number, other pictures
      {2, 9, FRAME_FROM_UDP, 1050, true},  {2, 0, FRAME_FROM_TCP, 1049, false},  // stamped a hair earlier
      {2, 10, FRAME_FROM_UDP, 1080, true}, {2, 10, FRAME_FROM_TCP, 1090, false},  // the same still picture again
      {3, 11, FRAME_FROM_UDP, 2000, true}, {3, 11, FRAME_FROM_TCP, 9000, true},  // far too late for a copy
  };
  ASSERT_EQ(zudared_recorder().start((dir_ / "both.avi").c_str()), 1);
  record.set_enabled(true);
  for (const Step& step : steps) {
    SCOPED_TRACE("picture " + std::to_string(step.picture) + " at " + std::to_string(step.arrival_ms));
    const std::vector<uint8_t>& jpeg = pictures[step.picture];
    OwnedFrame f(2, jpeg, step.index, step.transport, step.arrival_ms);
    int shown = screen.shown;
    zudared_recorder().last_frame.clear();
    stage.handle_frame(f.frame);
    EXPECT_EQ(screen.shown - shown, step.shown ? 1 : 0);
    EXPECT_EQ(zudared_recorder().last_frame, jpeg);
  }
  record.set_enabled(false);
  zudared_recorder().stop();
  EXPECT_EQ(stage.stats().copies, 4u);
}

// Bytes that differ anywhere make a different hash, the tail after the last
// whole 32- and 8-byte blocks included; the same bytes the same hash.
TEST(FrameBytesHash, EveryByteCounts) {
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + 3);
  for (size_t length : {0u, 1u, 7u, 8u, 31u, 32u, 33u, 999u, 1000u}) {
    std::span<const uint8_t> some(bytes.data(), length);
    uint64_t hash = frame_bytes_hash(some);
    EXPECT_EQ(hash, frame_bytes_hash(std::vector<uint8_t>(some.begin(), some.end())));
    for (size_t at = 0; at < length; at += length / 5 + 1) {
      std::vector<uint8_t> changed(some.begin(), some.end());
      changed[at] ^= 0x01;
      EXPECT_NE(frame_bytes_hash(changed), hash) << "length " << length << ", byte " << at;
    }
    if (length > 0) {
      EXPECT_NE(frame_bytes_hash(some.first(length - 1)), hash) << "length " << length;
    }
  }
}

// The stage's thread against a queue filled as the receivers fill it. The
// context's format says raw (4) throughout, as if a raw frame had just
// arrived: the frames' own codes must choose the paths. An empty frame is
// dropped without harm. The thread waits for frames without polling: a stop
// with the queue empty wakes it.
TEST_F(DecoderTest, StageThreadTakesEachFrameDownItsOwnPathAndStopsWhenWoken) {
  StreamContext ctx;
  ctx.queue = frame_queue_create();
  stream_context_set_params(&ctx, FORMAT_RAW_YUYV, 1280, 720);
  auto push = [&](int32_t format, const std::vector<uint8_t>& bytes, int32_t width, int32_t height) {
    StreamFrame* frame = stream_frame_new(uint32_t(bytes.size()));
    ASSERT_NE(frame, nullptr);
    frame->format = format;
    frame->size = uint32_t(bytes.size());
    frame->width = width;
    frame->height = height;
    std::copy(bytes.begin(), bytes.end(), frame->data);
    ASSERT_TRUE(frame_queue_push(ctx.queue, frame));
  };
  const auto first = patches_jpeg(640, 480, Sampling::s420, PALETTE_A);
  const auto raw = patches_raw(PALETTE_B);
  const auto last = patches_jpeg(1280, 720, Sampling::s422, PALETTE_B);
  photo.request();

  // The fixture's stage has no source: this one takes the queue's frames.
  QueueFrameSource source(ctx.queue);
  DecodeStage threaded(&source, DecodeSinks{&screen, &photo, &record});
  std::string out = test_capture_stdout([&] {
    ASSERT_TRUE(threaded.start());
    push(2, first, 640, 480);
    push(FORMAT_RAW_YUYV, raw, 320, 240);
    push(2, {}, 0, 0);
    push(FORMAT_I_FRAME, last, 1280, 720);
    EXPECT_TRUE(test_wait_until([&] { return threaded.stats().frames[FRAME_FROM_UDP] == 4; }));
    threaded.stop();
    threaded.join();
  });
  frame_queue_destroy(ctx.queue);

  EXPECT_EQ(test_count(out, "decode error."), 0);
  EXPECT_EQ(threaded.video_width(), 1280);
  EXPECT_EQ(threaded.video_height(), 720);
  EXPECT_EQ(screen.shown, 3);
  expect_converted(screen.picture, 1280, 720, PALETTE_B);
  auto saved = photos();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(read_file(saved[0]), first);
}

// Cameras that number their transports in every way a camera might, live on
// loopback: every distinct picture that reaches the stage is shown once,
// whatever numbers the transports give it.
TEST(DecodeStageLive, EveryDistinctPictureIsShownOnceWhateverTheNumbers) {
  struct Case {
    const char* name;
    CamsimNumbering numbering;
    const char* address;
  };
  const Case cases[] = {
      {"ordinary camera", CAMSIM_NUMBERS_SHARED, "127.0.0.61"},
      {"one number for every frame", CAMSIM_NUMBERS_CONSTANT, "127.0.0.62"},
      {"a counter per transport, different pictures", CAMSIM_NUMBERS_SPLIT, "127.0.0.63"},
      {"TCP numbers 3 ahead", CAMSIM_NUMBERS_OFFSET, "127.0.0.64"},
  };
  constexpr size_t FRAMES = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CamsimOptions options;
    options.address = c.address;
    options.width = 320;
    options.height = 240;
    options.fps = 30;
    options.numbering = c.numbering;
    options.command = false;
    Camsim* cam = camsim_start(options);
    ASSERT_NE(cam, nullptr);
    test_set_camera(c.address);

    TestScreen screen;
    DecodeStage stage(nullptr, DecodeSinks{&screen, nullptr, nullptr});
    std::map<uint64_t, int> shown;  // by the picture's bytes
    uint64_t frames[2] = {0, 0};
    test_capture_stdout([&] {
      ASSERT_EQ(RV_StartPreview(), 1);
      for (size_t taken = 0; taken < FRAMES;) {
        StreamFrame* frame = preview_wait_frame(10000);
        if (frame == nullptr) break;
        int before = screen.shown;
        stage.handle_frame(*frame);
        shown[frame_bytes_hash(std::span<const uint8_t>(frame->data, frame->size))] += screen.shown - before;
        frames[frame->transport == FRAME_FROM_TCP ? 1 : 0]++;
        taken++;
        stream_frame_free(frame);
      }
      RV_StopPreview();
    });
    camsim_stop(cam);

    EXPECT_EQ(frames[0] + frames[1], FRAMES);
    EXPECT_GT(frames[0], 0u);
    EXPECT_GT(frames[1], 0u);
    for (const auto& [hash, times] : shown) EXPECT_EQ(times, 1) << "picture " << std::hex << hash;
    // The camera's own copies are skipped; another camera sends no copies.
    size_t copies = FRAMES - shown.size();
    if (c.numbering == CAMSIM_NUMBERS_SPLIT) {
      EXPECT_EQ(copies, 0u);
    } else {
      EXPECT_GT(copies, FRAMES / 4);
    }
    EXPECT_EQ(stage.stats().copies, copies);
  }
}

}  // namespace
