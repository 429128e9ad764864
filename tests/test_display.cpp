// The display under a private Xvfb: pictures of both paths reach a plain X11
// window, standing in for the desktop program's video panel, with the right
// colours, stretched over the whole window or letterboxed; the display's
// states; the screen's own thread drawing what the decode stage hands it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "raw_converter.h"
#include "frame_queue.h"
#include "capture_sinks.h"
#include "decode_stage.h"
#include "sdl_display.h"
#include "frame_source.h"
#include "stream_context.h"
#include "test_pictures.h"
#include "test_support.h"
#include "test_x11.h"
#include "video_screen.h"

// Under TSan: Mesa's software rasteriser (not instrumented) synchronises its
// own worker threads; what it does inside is not ours to check.
extern "C" const char* __tsan_default_options();
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}

namespace {

// Dark and light greys tell full range from limited range: drawn with the
// wrong matrix they are off by 12 and 17 levels.
const std::vector<Rgb> PALETTE_A = {{220, 40, 40}, {40, 200, 60},   {30, 60, 210},
                                    {40, 40, 40},  {220, 220, 220}, {200, 140, 60}};
const std::vector<Rgb> PALETTE_B = {{200, 140, 60}, {220, 220, 220}, {40, 40, 40},
                                    {30, 60, 210},  {40, 200, 60},   {220, 40, 40}};
constexpr int TOLERANCE = 8;

std::vector<uint8_t> patches_jpeg(int width, int height, Sampling sampling, const std::vector<Rgb>& colours) {
  return jpeg_encode(picture_patches(width, height, 3, 2, colours), width, height, sampling, 95);
}

std::vector<uint8_t> patches_raw(const std::vector<Rgb>& colours) {
  return raw_yuyv(picture_patches(RAW_WIDTH, RAW_HEIGHT, 3, 2, colours));
}

// The window shows the six patches of `colours`, stretched over its whole
// size. Drawing reaches the server on SDL's connection, so the check polls;
// `redraw`, when given, draws the next frame of a running video meanwhile.
void expect_on_screen(const TestWindow& window, const std::vector<Rgb>& colours,
                      const std::function<void()>& redraw = nullptr) {
  auto differs = [&](int patch, uint8_t got[3]) {
    int x = (2 * (patch % 3) + 1) * window.width / 6, y = (2 * (patch / 3) + 1) * window.height / 4;
    test_window_pixel(window, x, y, got);
    const Rgb& want = colours[size_t(patch)];
    return std::abs(got[0] - want.r) > TOLERANCE || std::abs(got[1] - want.g) > TOLERANCE ||
           std::abs(got[2] - want.b) > TOLERANCE;
  };
  test_wait_until([&] {
    if (redraw) redraw();
    uint8_t got[3];
    for (int patch = 0; patch < 6; patch++) {
      if (differs(patch, got)) return false;
    }
    return true;
  });
  for (int patch = 0; patch < 6; patch++) {
    uint8_t got[3];
    const Rgb& want = colours[size_t(patch)];
    EXPECT_FALSE(differs(patch, got)) << "patch " << patch << ": got " << int(got[0]) << "," << int(got[1]) << ","
                                      << int(got[2]) << " want " << int(want.r) << "," << int(want.g) << ","
                                      << int(want.b);
  }
}

// Draws each picture at once on the calling thread: the test's thread is the
// one that owns SDL here.
class DirectSink final : public PictureSink {
 public:
  Picture* picture_buffer() override { return &picture; }
  void picture_ready() override { sdl_display_show(window, picture); }
  Picture picture;
  uint64_t window = 0;
};

class DisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_x_server()) GTEST_SKIP() << "no X server (Xvfb) available";
  }
  void TearDown() override {
    test_capture_stdout([] { sdl_display_deinit(); });
    for (TestWindow& window : windows_) {
      if (window.display != nullptr) test_window_close(&window);
    }
  }
  // A window that the test's teardown closes.
  TestWindow& open_window(int width, int height) { return windows_.emplace_back(test_window_open(width, height)); }
  std::string show(const TestWindow& window, const std::vector<uint8_t>& frame, int32_t format = 2) {
    direct_.window = window.id;
    StreamFrame f{};
    f.format = format;
    f.size = uint32_t(frame.size());
    f.data = const_cast<uint8_t*>(frame.data());
    return test_capture_stdout([&] { stage_.handle_frame(f); });
  }
  std::string show_raw(const TestWindow& window, const std::vector<uint8_t>& frame) {
    return show(window, frame, FORMAT_RAW_YUYV);
  }
  std::deque<TestWindow> windows_;
  DirectSink direct_;
  DecodeStage stage_{nullptr, DecodeSinks{&direct_, nullptr, nullptr}};
};

// Without a usable window the set-up fails with its message and leaves
// nothing behind; the process goes on (Xlib would end it for a wrong id).
// First in the file: failing after an OpenGL renderer has been used shuts SDL
// down, and Mesa leaves a few bytes behind when it is unloaded.
TEST_F(DisplayTest, NoUsableWindowFailsWithItsMessage) {
  TestWindow& gone = open_window(64, 64);
  test_window_close(&gone);
  for (uint64_t id : {uint64_t(0), uint64_t(gone.id), uint64_t(1) << 40}) {
    SCOPED_TRACE(id);
    std::string out = test_capture_stdout([&] { sdl_display_init(id, 320, 240, SDL_PIXELFORMAT_IYUV); });
    EXPECT_EQ(out, "SDL_CreateWindowFrom fail.\n");
    EXPECT_EQ(sdl_display, nullptr);
  }
}

// Full-range pictures of either sampling keep their colours on screen, and a
// 1280 x 720 picture fills a panel of another size.
TEST_F(DisplayTest, JpegColoursReachTheWholeWindow) {
  TestWindow& window = open_window(480, 360);
  for (Sampling sampling : {Sampling::s420, Sampling::s422}) {
    SCOPED_TRACE(sampling == Sampling::s420 ? "4:2:0" : "4:2:2");
    for (const auto* colours : {&PALETTE_A, &PALETTE_B}) {
      show(window, patches_jpeg(1280, 720, sampling, *colours));
      expect_on_screen(window, *colours);
    }
  }
}

// A stream that switches between raw and compressed pictures gets a texture
// of the picture's own format and size each time, so no upload reads past
// the picture; a size change re-creates the texture too. Where SDL draws in
// software, IYUV pictures are converted for an ARGB texture unless their rows
// are of a length the conversion doesn't take (328): both show the same.
TEST_F(DisplayTest, TextureFollowsPathAndSizeOfEachPicture) {
  TestWindow& window = open_window(400, 300);
  struct Step {
    bool raw;
    int width, height;
    uint32_t format;
  };
  const Step steps[] = {
      {true, 320, 240, SDL_PIXELFORMAT_RGB24},   {false, 640, 480, SDL_PIXELFORMAT_IYUV},
      {false, 640, 360, SDL_PIXELFORMAT_IYUV},   {true, 320, 240, SDL_PIXELFORMAT_RGB24},
      {false, 320, 240, SDL_PIXELFORMAT_IYUV},   {true, 320, 240, SDL_PIXELFORMAT_RGB24},
      {false, 328, 240, SDL_PIXELFORMAT_IYUV},   {false, 640, 480, SDL_PIXELFORMAT_IYUV},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(n));
    const auto& colours = (n++ % 2 == 0) ? PALETTE_A : PALETTE_B;
    if (step.raw) {
      show_raw(window, patches_raw(colours));
    } else {
      show(window, patches_jpeg(step.width, step.height, Sampling::s422, colours));
    }
    ASSERT_TRUE(sdl_display_complete());
    EXPECT_EQ(sdl_display->rect.w, step.width);
    EXPECT_EQ(sdl_display->rect.h, step.height);
    EXPECT_EQ(sdl_display->texture_format, step.format);
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(sdl_display->renderer, &info), 0);
    bool software = std::string(info.name) == "software";
    EXPECT_EQ(sdl_display->converts, software && !step.raw && step.width != 328);
    expect_on_screen(window, colours);
  }
}

// The panel is resized while the video runs: the pictures that follow fill
// the new size (SDL is told of the foreign window's new size; the picture
// drawn as the news arrives may still have the old one).
TEST_F(DisplayTest, PictureFollowsTheWindowSize) {
  TestWindow& window = open_window(320, 180);
  show(window, patches_jpeg(640, 360, Sampling::s420, PALETTE_A));
  expect_on_screen(window, PALETTE_A);
  test_window_resize(&window, 720, 480);
  const auto next = patches_jpeg(640, 360, Sampling::s420, PALETTE_B);
  expect_on_screen(window, PALETTE_B, [&] { show(window, next); });
}

// complete -> bound -> complete: a second set-up while complete changes
// nothing, teardown twice prints once, and the next set-up reuses the bound
// SDL window (SDL is not started again).
TEST_F(DisplayTest, DeinitAndInitAgainKeepTheBoundWindow) {
  TestWindow& window = open_window(320, 240);
  sdl_display_init(window.id, 320, 240, SDL_PIXELFORMAT_IYUV);
  ASSERT_TRUE(sdl_display_complete());
  SDL_Window* bound = sdl_display->window;
  sdl_display_init(window.id, 640, 480, SDL_PIXELFORMAT_RGB24);
  EXPECT_EQ(sdl_display_texture_width(), 320);
  EXPECT_EQ(sdl_display->texture_format, uint32_t(SDL_PIXELFORMAT_IYUV));

  std::string out = test_capture_stdout([] {
    sdl_display_deinit();
    sdl_display_deinit();
  });
  EXPECT_EQ(out, "sdl_display_deinit.\n");
  ASSERT_NE(sdl_display, nullptr);
  EXPECT_EQ(sdl_display->renderer, nullptr);
  EXPECT_EQ(sdl_display->texture, nullptr);
  EXPECT_EQ(sdl_display_texture_width(), 0);

  out = test_capture_stdout([&] { sdl_display_init(window.id, 640, 480, SDL_PIXELFORMAT_RGB24); });
  EXPECT_EQ(out, "");
  ASSERT_TRUE(sdl_display_complete());
  EXPECT_EQ(sdl_display->window, bound);
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_EQ(sdl_display_texture_width(), 640);
}

// With the aspect kept, a 16:9 picture in a 4:3 window is centred between
// black bars; stretched, it fills the window.
TEST_F(DisplayTest, KeptAspectLetterboxesThePicture) {
  TestWindow& window = open_window(400, 300);
  const std::vector<Rgb> white(6, Rgb{230, 230, 230});
  const auto jpeg = patches_jpeg(640, 360, Sampling::s420, white);
  auto pixel_at = [&](int x, int y) {
    uint8_t got[3];
    test_window_pixel(window, x, y, got);
    return int(got[0]);
  };
  sdl_display_set_keep_aspect(true);
  // 400 wide at 16:9 is 225 high: bars of 37 or 38 rows above and below.
  EXPECT_TRUE(test_wait_until([&] {
    show(window, jpeg);
    return pixel_at(200, 10) < 20 && pixel_at(200, 290) < 20 && pixel_at(200, 150) > 200;
  }));
  sdl_display_set_keep_aspect(false);
  EXPECT_TRUE(test_wait_until([&] {
    show(window, jpeg);
    return pixel_at(200, 10) > 200 && pixel_at(200, 290) > 200;
  }));
}

// Start, Stop, Start as the desktop program runs them: the screen's thread
// draws what the decode stage's thread hands it, and releases the renderer
// and texture at each Stop (the line at each Stop); the next run draws again
// into the same SDL window. The decode stage learns the window's size from
// the screen and decodes no larger than that.
TEST_F(DisplayTest, ScreenThreadDrawsAndReleasesAtStop) {
  TestWindow& window = open_window(320, 240);
  VideoScreen& screen = video_screen();
  for (const auto* colours : {&PALETTE_A, &PALETTE_B}) {
    StreamContext ctx;
    ctx.queue = frame_queue_create();
    const auto jpeg = patches_jpeg(640, 480, Sampling::s420, *colours);
    QueueFrameSource source(ctx.queue);
    std::string out = test_capture_stdout([&] {
      screen.attach(window.id);
      DecodeStage stage(&source, DecodeSinks{&screen, nullptr, nullptr});
      ASSERT_TRUE(stage.start());
      // Frames keep coming, as from a camera, until the picture shows.
      expect_on_screen(window, *colours, [&] {
        StreamFrame* frame = stream_frame_new(uint32_t(jpeg.size()));
        frame->format = 2;
        frame->size = uint32_t(jpeg.size());
        std::copy(jpeg.begin(), jpeg.end(), frame->data);
        if (!frame_queue_push(ctx.queue, frame)) stream_frame_free(frame);
      });
      stage.stop();
      stage.join();
      screen.detach();
    });
    frame_queue_destroy(ctx.queue);
    // Released at Stop (and at a texture of another size before, when the
    // first picture was decoded smaller to fit the window).
    EXPECT_GE(test_count(out, "sdl_display_deinit.\n"), 1);
    EXPECT_FALSE(sdl_display_complete());
    EXPECT_GE(screen.stats().presented, 1u);
  }
  screen.shutdown();
  EXPECT_EQ(sdl_display, nullptr);
}

}  // namespace
