// The desktop program's logic without Qt: the command line, dialog units,
// the proportional layout and the REC label's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_args.h"
#include "dialog_units.h"
#include "layout.h"
#include "link_meter.h"
#include "rec_display.h"
#include "test_support.h"

namespace {

TEST(AppArgs, OptionsAndErrors) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string camera;
    std::string media_dir;
    bool demo;
  };
  // Option parsing only: no address here is ever contacted.
  const Case cases[] = {
      {{}, true, "192.168.10.123", "", false},
      {{"--camera", "127.0.0.5"}, true, "127.0.0.5", "", false},
      {{"--media-dir", "/tmp/m", "--camera", "10.1.2.3"}, true, "10.1.2.3", "/tmp/m", false},
      {{"--demo"}, true, "127.0.0.1", "", true},
      {{"--demo", "--camera", "127.0.0.7"}, true, "127.0.0.7", "", true},
      {{"--camera", "127.0.0.7", "--demo"}, true, "127.0.0.7", "", true},
      // The demo's camera serves loopback only.
      {{"--demo", "--camera", "192.168.1.9"}, false, "", "", false},
      {{"--camera", "camera.local"}, false, "", "", false},
      {{"--camera", "1.2.3.4.5"}, false, "", "", false},
      {{"--camera"}, false, "", "", false},
      {{"--media-dir"}, false, "", "", false},
      {{"--media-dir", ""}, false, "", "", false},
      {{"--bogus"}, false, "", "", false},
      {{"-platform", "offscreen"}, false, "", "", false},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    AppOptions options;
    testing::internal::CaptureStderr();
    bool ok = app_parse_options(c.args, &options);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(ok, c.ok) << err;
    if (!ok) {
      EXPECT_NE(err, "");
      continue;
    }
    EXPECT_EQ(options.camera, c.camera);
    EXPECT_EQ(options.media_dir, c.media_dir);
    EXPECT_EQ(options.demo, c.demo);
    EXPECT_FALSE(options.start);
    EXPECT_FALSE(options.verbose);
  }
  AppOptions flags;
  ASSERT_TRUE(app_parse_options({"--start", "--camera", "127.0.0.5", "-v"}, &flags));
  EXPECT_TRUE(flags.start);
  EXPECT_TRUE(flags.verbose);
  EXPECT_TRUE(app_parse_options({"--verbose"}, &flags));
}

// Before Qt has taken out its own options, only ours are checked.
TEST(AppArgs, EarlyCheckPassesOverQtOptions) {
  AppOptions options;
  EXPECT_TRUE(app_parse_options({"-platform", "offscreen", "--camera", "127.0.0.9", "-style", "fusion"}, &options, true));
  EXPECT_EQ(options.camera, "127.0.0.9");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(app_parse_options({"-platform", "offscreen", "--bogus"}, &options, true));
  EXPECT_FALSE(app_parse_options({"--camera", "-platform"}, &options, true));
  testing::internal::GetCapturedStderr();

  EXPECT_EQ(app_text_request({"-platform", "xcb"}), APP_TEXT_NONE);
  EXPECT_EQ(app_text_request({"--version", "--bogus"}), APP_TEXT_VERSION);
  EXPECT_EQ(app_text_request({"--version", "-h"}), APP_TEXT_HELP);
}

// Values as the dialog manager gives them: "MS Shell Dlg" 8 pt has base
// units 6 x 13, which make a 50 x 14 button 75 x 23 pixels.
TEST(DialogUnits, MappingRoundsLikeMulDiv) {
  EXPECT_EQ(dialog_base_units(312, 13).x, 6);  // 312 / 26 = 12 -> (12 + 1) / 2
  EXPECT_EQ(dialog_base_units(364, 15).x, 7);
  EXPECT_EQ(dialog_base_units(364, 15).y, 15);
  struct Case {
    DialogRect units;
    DialogBaseUnits base;
    DialogRect pixels;
  };
  const Case cases[] = {
      {{389, 26, 50, 14}, {6, 13}, {584, 42, 75, 23}},
      {{0, 0, 456, 261}, {7, 14}, {0, 0, 798, 457}},   // 456.75 rounds up
      {{1, 1, 3, 3}, {6, 12}, {2, 2, 5, 5}},           // halves away from zero
      {{-1, -1, 2, 4}, {6, 12}, {-2, -2, 3, 6}},
  };
  for (const Case& c : cases) {
    DialogRect got = dialog_rect_to_pixels(c.units, c.base);
    EXPECT_EQ(got.x, c.pixels.x);
    EXPECT_EQ(got.y, c.pixels.y);
    EXPECT_EQ(got.w, c.pixels.w);
    EXPECT_EQ(got.h, c.pixels.h);
  }
}

bool same(const LayoutRect& a, const LayoutRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const LayoutRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

TEST(Layout, EdgesScaleFromTheRecordedGeometry) {
  const LayoutRect outer{100, 50, 900, 550};  // 800 x 500
  struct Case {
    const char* what;
    LayoutRect now;
    LayoutRect child;
    LayoutRect want;
  };
  const Case cases[] = {
      {"same size", outer, {110, 90, 300, 200}, {110, 90, 300, 200}},
      {"moved", {0, 0, 800, 500}, {110, 90, 300, 200}, {10, 40, 200, 150}},
      // Width doubled: the distance to the left edge and the width double.
      {"double width", {100, 50, 1700, 550}, {110, 90, 300, 200}, {120, 90, 500, 200}},
      // One and a half times: every edge lands on a half, which is cut off.
      {"one and a half", {100, 50, 1300, 800}, {107, 61, 301, 203}, {110, 66, 401, 279}},
      // Truncation goes toward zero, also left of the screen's origin.
      {"negative", {-1300, -800, -100, -50}, {107, 61, 301, 203}, {-1289, -783, -998, -570}},
      // Minimized to a sliver: children shrink with it.
      {"sliver", {0, 0, 160, 28}, {110, 90, 300, 200}, {2, 2, 40, 8}},
  };
  for (const Case& c : cases) {
    LayoutRect got = layout_place(c.now, outer, c.child);
    EXPECT_TRUE(same(got, c.want)) << c.what << ": got " << text(got) << " want " << text(c.want);
  }
}

// The factors are rounded to single precision and every term is formed in
// single precision; in double precision these edges would land one pixel
// off (26 and 228).
TEST(Layout, SinglePrecisionArithmetic) {
  LayoutRect outer{0, 0, 11, 11};
  LayoutRect got = layout_place({0, 0, 26, 26}, outer, {11, 11, 11, 11});
  EXPECT_EQ(got.left, 25);
  EXPECT_EQ(got.top, 25);
  got = layout_place({0, 0, 229, 229}, outer, {11, 11, 11, 11});
  EXPECT_EQ(got.left, 229);
  EXPECT_EQ(got.top, 229);
  // A recorded window without area cannot be scaled from: the child stays.
  LayoutRect child{1, 2, 3, 4};
  EXPECT_TRUE(same(layout_place({0, 0, 500, 500}, {5, 5, 5, 9}, child), child));
}

TEST(RecDisplay, TextsAndElapsedTime) {
  const std::pair<uint32_t, const char*> texts[] = {
      {0, "REC: 00:00"},         {59, "REC: 00:59"},       {75, "REC: 01:15"},
      {3599, "REC: 59:59"},      {3600, "REC: 01:00:00"},  {3725, "REC: 01:02:05"},
      {359999, "REC: 99:59:59"}, {360000, "REC: 100:00:00"}, {4294967, "REC: 1193:02:47"},
  };
  for (const auto& [seconds, want] : texts) EXPECT_EQ(rec_text(seconds), want) << seconds;

  EXPECT_EQ(rec_elapsed_seconds(1000, 1999), 0u);
  EXPECT_EQ(rec_elapsed_seconds(1000, 61000), 60u);
  // The tick count wrapped between the start and now.
  EXPECT_EQ(rec_elapsed_seconds(0xFFFFFC18u, 2000), 3u);
  EXPECT_EQ(rec_elapsed_seconds(0xFFFFFFFFu, 999), 1u);
}

}  // namespace

// The link's figures from successive samples: copies from the second
// transport count once, the transport follows what delivered, silence is
// measured from the last frame (or the start), and a pause keeps the
// transport last seen.
TEST(LinkMeter, FiguresFromSamples) {
  LinkMeter meter;
  meter.reset(1000);
  LinkHealth h{};
  h.live = true;
  LinkFigures f = meter.update(h, 1000);
  EXPECT_FALSE(f.any_frame);
  EXPECT_EQ(f.transport, "");

  f = meter.update(h, 4500);
  EXPECT_EQ(f.silent_ms, 3500u);

  // One second: 30 pictures, each over both transports.
  h.frames_udp = 30;
  h.frames_tcp = 30;
  h.copies = 30;
  h.pictures_shown = 29;
  h.bytes = 60 * 25000;
  h.udp_lost = 2;
  h.tcp_lost = 1;
  h.last_frame_ms = 5490;
  h.width = 640;
  h.height = 480;
  h.age_ms = 9;
  f = meter.update(h, 5500);
  EXPECT_TRUE(f.any_frame);
  EXPECT_EQ(f.silent_ms, 10u);
  EXPECT_DOUBLE_EQ(f.fps_received, 30.0);
  EXPECT_DOUBLE_EQ(f.fps_shown, 29.0);
  EXPECT_DOUBLE_EQ(f.mbit_per_s, 12.0);
  EXPECT_EQ(f.transport, "UDP + TCP");
  EXPECT_EQ(f.lost, 3u);
  EXPECT_EQ(f.width, 640);

  // Half a second of TCP alone, then a pause.
  h.frames_tcp += 15;
  h.pictures_shown += 15;
  f = meter.update(h, 6000);
  EXPECT_DOUBLE_EQ(f.fps_received, 30.0);
  EXPECT_EQ(f.transport, "TCP");
  f = meter.update(h, 6500);
  EXPECT_DOUBLE_EQ(f.fps_received, 0.0);
  EXPECT_EQ(f.transport, "TCP");
  EXPECT_EQ(f.silent_ms, 1010u);
}
