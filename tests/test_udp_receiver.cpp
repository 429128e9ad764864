// The UDP receiver against a scripted camera on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "test_support.h"
#include "udp_packets.h"
#include "udp_peer.h"
#include "zudared.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed since `t` on the steady clock.
long ms_since(Clock::time_point t) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The same bytes udp_build_request writes for UDP_MSG_VIDEO_REQUEST, with STOP as
// UDP_MSG_VIDEO_STOP.
const std::vector<uint8_t> REQUEST = {0x99, 0x99, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> STOP = {0x99, 0x99, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0};

TEST(UdpReceiver, RequestsVideoQueuesFramesAndSaysStop) {
  test_set_camera("127.0.0.10");
  UdpPeer camera;
  // The peer plays the camera on port 8030 at the address given to test_set_camera.
  ASSERT_TRUE(udp_peer_open(&camera, "127.0.0.10", 8030));

  auto started = Clock::now();
  ASSERT_EQ(RV_StartPreview(), 1);
  EXPECT_EQ(udp_peer_receive(&camera, 5000), REQUEST);
  EXPECT_GE(ms_since(started), 600) << "the first request waits 600 ms";

  // Packets out of order, one of them twice, as Wi-Fi delivers them.
  auto frame = test_pattern_bytes(20000, 11);
  UdpFrameSpec spec;
  spec.frame_number = 3;
  spec.frame_index = 77;
  spec.stamp = -123456;
  spec.width = 320;
  spec.height = 200;
  auto packets = udp_packets_for(frame, spec);
  // Swapping packets 0 and 5 and sending packet 3 twice leaves the frame only complete once every
  // packet is in.
  std::swap(packets[0], packets[5]);
  packets.push_back(packets[3]);
  for (const auto& p : packets) udp_peer_reply(&camera, p);

  std::vector<uint8_t> buffer(RV_FRAME_BUFFER_SIZE);
  int64_t stamp = 0;
  int got = 0;
  // Polls until RV_GetVideoFrame returns a positive value, which is the frame's length.
  ASSERT_TRUE(test_wait_until([&] { return (got = RV_GetVideoFrame(buffer.data(), &stamp)) > 0; }));
  ASSERT_EQ(got, int(frame.size()));
  EXPECT_EQ(std::memcmp(buffer.data(), frame.data(), frame.size()), 0);
  EXPECT_EQ(stamp, -123456);
  int format = 0, width = 0, height = 0;
  EXPECT_EQ(RV_GetVideoParams(&format, &width, &height), 1);
  EXPECT_EQ(format, 2);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);

  auto stopping = Clock::now();
  std::string out = test_capture_stdout([] { RV_StopPreview(); });
  EXPECT_LT(ms_since(stopping), 3000);
  EXPECT_EQ(test_count(out, "stop udp thread.\n"), 1);

  // Requests may still be on their way; exactly one stop follows them.
  int stops = 0;
  // The first wait allows 1000 ms and later ones 300 ms; a timeout gives an empty datagram and
  // ends the loop.
  for (auto d = udp_peer_receive(&camera, 1000); !d.empty(); d = udp_peer_receive(&camera, 300)) {
    if (d == STOP) stops++;
    else EXPECT_EQ(d, REQUEST);
  }
  EXPECT_EQ(stops, 1);
  udp_peer_close(&camera);
}

TEST(UdpReceiver, SilentCameraIsAskedAgainAboutOnceASecond) {
  test_set_camera("127.0.0.11");
  UdpPeer camera;
  ASSERT_TRUE(udp_peer_open(&camera, "127.0.0.11", 8030));
  ASSERT_EQ(RV_StartPreview(), 1);

  std::vector<long> arrivals;
  auto started = Clock::now();
  // Collects the arrival times of three requests, giving up after 10 s.
  while (arrivals.size() < 3 && ms_since(started) < 10000) {
    if (udp_peer_receive(&camera, 500) == REQUEST) arrivals.push_back(ms_since(started));
  }
  ASSERT_EQ(arrivals.size(), 3u);
  // Consecutive requests must be more than 550 ms apart.
  for (size_t i = 1; i < arrivals.size(); i++) EXPECT_GT(arrivals[i] - arrivals[i - 1], 550);

  std::vector<uint8_t> buffer(RV_FRAME_BUFFER_SIZE);
  int64_t stamp = 42;
  // Without a frame the call returns 0 and leaves the stamp as it was.
  EXPECT_EQ(RV_GetVideoFrame(buffer.data(), &stamp), 0);
  EXPECT_EQ(stamp, 42);
  RV_StopPreview();
  udp_peer_close(&camera);
}

}  // namespace
