// The whole stream library against the simulated camera on loopback: both
// transports, the camera's faults, raw pictures.
#include <gtest/gtest.h>

#include <map>

#include "frame_queue.h"
#include "camsim.h"
#include "stream_context.h"
#include "shell.h"
#include "test_support.h"
#include "zudared.h"

// The context of the preview RV_StartPreview made (null: none).
static StreamContext* current_stream_context() {
  Preview* preview = zudared_preview();
  return preview != nullptr ? preview->context() : nullptr;
}

namespace {

struct Received {
  uint32_t index;
  int32_t format;
  int64_t stamp;
  std::vector<uint8_t> data;
};

// Takes frames straight from the preview's queue (to see their index) until
// `count` arrived or the time is up.
std::vector<Received> collect(size_t count, int timeout_ms = 20000) {
  std::vector<Received> frames;
  test_wait_until(
      [&] {
        while (StreamFrame* f = frame_queue_pop(current_stream_context()->queue)) {
          frames.push_back({f->index, f->format, f->stamp, std::vector<uint8_t>(f->data, f->data + f->size)});
          stream_frame_free(f);
        }
        return frames.size() >= count;
      },
      timeout_ms);
  return frames;
}

// Every received frame must equal what the camera made, byte for byte. The
// camera keeps its last 64 frames; older ones are not checked.
int check_against_camera(const Camsim* cam, const std::vector<Received>& frames) {
  int checked = 0;
  for (const auto& r : frames) {
    CamsimFrameCopy original;
    if (!camsim_frame(cam, r.index, &original)) continue;
    EXPECT_EQ(r.data, original.data) << "frame " << r.index;
    EXPECT_EQ(r.format, original.format);
    checked++;
  }
  return checked;
}

class StreamCamsim : public testing::Test {
 protected:
  void start(const char* address, CamsimOptions options) {
    options.address = address;
    cam = camsim_start(options);
    ASSERT_NE(cam, nullptr);
    test_set_camera(address);
    ASSERT_EQ(RV_StartPreview(), 1);
  }
  void TearDown() override {
    RV_StopPreview();
    camsim_stop(cam);
  }
  Camsim* cam = nullptr;
};

TEST_F(StreamCamsim, BothTransportsFeedOneQueue) {
  CamsimOptions options;
  options.width = 320;
  options.height = 240;
  options.fps = 20;
  start("127.0.0.102", options);
  auto frames = collect(40);
  ASSERT_GE(frames.size(), 40u);
  EXPECT_GT(check_against_camera(cam, frames), 20);

  // The camera sends each frame on both transports: over TCP with stamp 0,
  // over UDP with its own stamp. Frames of both kinds arrive.
  std::map<uint32_t, int> copies;
  for (const auto& r : frames) copies[r.index]++;
  int twice = 0;
  for (const auto& [index, n] : copies) twice += n == 2;
  EXPECT_GT(twice, 0);
  CamsimStats stats = camsim_stats(cam);
  EXPECT_GT(stats.udp_frames, 0u);
  EXPECT_GT(stats.tcp_frames, 0u);

  int format = 0, width = 0, height = 0;
  EXPECT_EQ(RV_GetVideoParams(&format, &width, &height), 1);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
}

TEST_F(StreamCamsim, UdpFaultsLoseFramesButNeverCorruptThem) {
  CamsimOptions options;
  options.tcp = false;
  options.width = 640;
  options.height = 480;
  options.fps = 30;
  options.faults.loss_pct = 2;
  options.faults.dup_pct = 5;
  options.faults.reorder_pct = 10;
  options.faults.shuffle_pct = 10;
  options.faults.garbage_pct = 5;
  start("127.0.0.103", options);
  auto frames = collect(30);
  ASSERT_GE(frames.size(), 30u);
  EXPECT_GT(check_against_camera(cam, frames), 20);
}

TEST_F(StreamCamsim, TcpReconnectsAfterTheCameraDropsTheConnection) {
  CamsimOptions options;
  options.udp = false;
  options.width = 320;
  options.height = 240;
  options.fps = 30;
  options.faults.tcp_drop_every = 4;
  start("127.0.0.104", options);
  auto frames = collect(30);
  ASSERT_GE(frames.size(), 30u);
  EXPECT_GT(check_against_camera(cam, frames), 20);
  EXPECT_GE(camsim_stats(cam).tcp_connections, 3u);
}

TEST_F(StreamCamsim, RawPicturesOverBothTransports) {
  CamsimOptions options;
  options.content = CAMSIM_CONTENT_RAW;
  options.fps = 15;
  start("127.0.0.105", options);
  auto frames = collect(6);
  ASSERT_GE(frames.size(), 6u);
  for (const auto& r : frames) {
    EXPECT_EQ(r.format, 4);
    EXPECT_EQ(r.data.size(), 153600u);
  }
  EXPECT_GT(check_against_camera(cam, frames), 3);
  int format = 0, width = 0, height = 0;
  RV_GetVideoParams(&format, &width, &height);
  EXPECT_EQ(format, 4);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
}

}  // namespace
