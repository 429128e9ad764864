/*
 * Drives a UdpReassembly directly with datagrams built by udp_packets_for, with no socket
 * involved. Each completed frame goes through the sink onto the context's frame queue. The tests
 * then check the queue, the context's format and size fields, and the captured stdout. The fixture
 * creates the queue, initializes the reassembly and attaches the sink, and TearDown releases them
 * in reverse order. The cases cover position restoring and request bytes, packet order and
 * repeats, the two slots A and B, the drop rules against a full queue, field limits, and a missing
 * queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "frame_queue.h"
#include "platform.h"
#include "stream_context.h"
#include "test_support.h"
#include "udp_packets.h"
#include "udp_reassembly.h"
#include "udp_receiver.h"

namespace {

using Datagram = std::vector<uint8_t>;

class UdpReassemblyTest : public testing::Test {
 protected:
  void SetUp() override {
    // Wrapped in a capture so anything queue creation prints stays out of the test's output.
    test_capture_stdout([&] { ctx.queue = frame_queue_create(); });
    ASSERT_TRUE(udp_reassembly_init(&r, 0));
    r.sink = udp_queue_sink(&ctx);
  }
  void TearDown() override {
    udp_reassembly_destroy(&r);
    test_capture_stdout([&] { frame_queue_destroy(ctx.queue); });
  }

  // Feeds datagrams and returns what the receiver printed meanwhile.
  std::string feed(const std::vector<Datagram>& datagrams, uint32_t now = 10) {
    return test_capture_stdout([&] {
      // Every datagram of one call gets the same tick `now`; the frame-rate test moves it from 500
      // to 1001 between calls.
      for (const auto& d : datagrams) udp_reassembly_handle(&r, &ctx, d.data(), d.size(), now);
    });
  }

  // Queues `n` frames directly, as another receiver would have.
  void prefill(int n) {
    for (int i = 0; i < n; i++) {
      // One-byte frames of format 2 that only count toward the queue length the drop rules look
      // at.
      StreamFrame* f = stream_frame_new(1);
      f->size = 1;
      f->format = 2;
      ASSERT_TRUE(frame_queue_push(ctx.queue, f));
    }
  }

  std::vector<uint8_t> pop_bytes() {
    StreamFrame* f = frame_queue_pop(ctx.queue);
    // An empty queue gives an empty vector, so a comparison with an expected frame fails instead
    // of crashing.
    if (f == nullptr) return {};
    std::vector<uint8_t> bytes(f->data, f->data + f->size);
    stream_frame_free(f);
    return bytes;
  }

  StreamContext ctx;
  UdpReassembly r{};
};

TEST(UdpBytes, RestorePositionAndRequests) {
  struct Case {
    uint32_t size, stamp, position;
  } cases[] = {
      {1000, 12345, 394},
      {1001, 12345, 379},
      {10, 0xFFFFFFFFu, 0},  // the sum wraps past 2^32
      {1, 777, 0},
  };
  // The same stamp with sizes 1000 and 1001 gives different positions, and the sum is taken modulo
  // 2^32.
  for (const auto& c : cases) EXPECT_EQ(udp_restore_position(c.size, c.stamp), c.position) << c.size;

  uint8_t request[UDP_REQUEST_SIZE];
  udp_build_request(request, UDP_MSG_VIDEO_REQUEST);
  // The request is a fixed two-byte lead, then the message type as a 16-bit little-endian value (1
  // for request, 2 for stop), then zeros up to 24 bytes.
  const uint8_t expected_request[24] = {0x99, 0x99, 0x01, 0x00};
  EXPECT_EQ(std::memcmp(request, expected_request, 24), 0);
  udp_build_request(request, UDP_MSG_VIDEO_STOP);
  const uint8_t expected_stop[24] = {0x99, 0x99, 0x02, 0x00};
  EXPECT_EQ(std::memcmp(request, expected_stop, 24), 0);
}

TEST_F(UdpReassemblyTest, OutOfOrderPacketsGiveTheOriginalFrame) {
  // 1390 * 4 + 17 = 5577 bytes: four full 1390-byte payloads and one of 17 bytes, hence the 5577
  // in the log line.
  auto frame = test_pattern_bytes(1390 * 4 + 17, 1);
  UdpFrameSpec spec;
  spec.frame_number = 41;
  spec.format = 5;
  spec.frame_index = 900;
  spec.width = 1280;
  spec.height = 720;
  spec.stamp = -2;
  auto packets = udp_packets_for(frame, spec);
  // Reversed, so the frame's last packet arrives first and its first packet last.
  std::reverse(packets.begin(), packets.end());
  std::string out = feed(packets);

  StreamFrame* f = frame_queue_pop(ctx.queue);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(f->data, f->data + f->size), frame);
  EXPECT_EQ(f->stamp, -2);
  EXPECT_EQ(f->format, 5);
  EXPECT_EQ(f->index, 900u);
  stream_frame_free(f);
  EXPECT_EQ(ctx.format.load(), 5);
  EXPECT_EQ(ctx.width.load(), 1280);
  EXPECT_EQ(ctx.height.load(), 720);
  // Both slots were free, so the frame went to slot B.
  EXPECT_EQ(out, " F: libzudared,\tL: 195: receive udp frame 5577, index:900 \n");
}

TEST_F(UdpReassemblyTest, RepeatedPacketsAreReportedAndNotCounted) {
  auto frame = test_pattern_bytes(3000, 2);
  // 3000 bytes make three packets of 1390, 1390 and 220 bytes.
  auto p = udp_packets_for(frame, {});
  // Packet 1 twice and packet 2 three times before the last one: completion
  // must wait for packet 3.
  std::string out = feed({p[0], p[0], p[1], p[1], p[1]});
  // Each surplus copy logs one warning: one extra p[0] and two extra p[1] make 3.
  EXPECT_EQ(test_count(out, " F: libzudared,\tL: 237: warn repeat data. \n"), 3);
  EXPECT_EQ(frame_queue_count(ctx.queue), 0);
  feed({p[2]});
  EXPECT_EQ(pop_bytes(), frame);
}

TEST_F(UdpReassemblyTest, InterleavedFramesUseBothSlots) {
  auto f7 = test_pattern_bytes(2800, 7), f8 = test_pattern_bytes(2790, 8);
  UdpFrameSpec s7, s8;
  s7.frame_number = 7;
  s7.frame_index = 7;
  s8.frame_number = 8;
  s8.frame_index = 8;
  auto p7 = udp_packets_for(f7, s7), p8 = udp_packets_for(f8, s8);
  // Frame 8 completes first, since its last packet p8[2] arrives before p7[2].
  std::string out = feed({p7[0], p8[0], p7[1], p8[1], p8[2], p7[2]});
  // Frame 7 took slot B (both free), frame 8 slot A (0 is below 7).
  EXPECT_EQ(out,
            " F: libzudared,\tL: 128: receive udp frame 2790, index:8 \n"
            " F: libzudared,\tL: 195: receive udp frame 2800, index:7 \n");
  EXPECT_EQ(pop_bytes(), f8);
  EXPECT_EQ(pop_bytes(), f7);
}

TEST_F(UdpReassemblyTest, ANewFrameTakesTheSlotOfTheOlderOne) {
  UdpFrameSpec s7, s8, s9;
  s7.frame_number = 7;
  s8.frame_number = 8;
  s9.frame_number = 9;
  auto p7 = udp_packets_for(test_pattern_bytes(2000, 7), s7);
  auto p8 = udp_packets_for(test_pattern_bytes(2000, 8), s8);
  auto f9 = test_pattern_bytes(2000, 9);
  auto p9 = udp_packets_for(f9, s9);
  // p7[0] takes slot B, p8[0] slot A, and p9[0] replaces frame 7 in B; p9[1] then completes frame
  // 9.
  feed({p7[0], p8[0], p9[0], p9[1]});
  EXPECT_EQ(pop_bytes(), f9);
  // Frame 7 was dropped with its slot: its last packet starts it anew.
  feed({p7[1]});
  EXPECT_EQ(frame_queue_count(ctx.queue), 0);
  // Frame 8 is still in its slot after frame 7 restarted, so its second and last packet completes
  // it.
  feed({p8[1]});
  EXPECT_EQ(frame_queue_count(ctx.queue), 1);
}

TEST_F(UdpReassemblyTest, OnePacketFrameCompletesAtOnce) {
  auto frame = test_pattern_bytes(100, 3);
  feed(udp_packets_for(frame, {}));
  EXPECT_EQ(pop_bytes(), frame);
}

// Case data: on path B with format 2, 5 queued frames grow to 6, while 6 queued end as 1 with the
// message. On path A, 2 queued grow to 3, while 3 end as 1 without a message. With format 3, 9
// grow to 10 and 10 stay at 10.
TEST_F(UdpReassemblyTest, DropRulesOfBothSlots) {
  struct Case {
    bool path_a;
    int queued;
    uint8_t format;
    int left;  // frames in the queue afterwards
    bool message;
  } cases[] = {
      {false, 6, 2, 1, true}, {false, 5, 2, 6, false}, {true, 3, 2, 1, false},
      {true, 2, 2, 3, false}, {false, 9, 3, 10, false}, {false, 10, 3, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "path " << (c.path_a ? "A" : "B") << " queued " << c.queued);
    // Each case starts from an empty queue and a fresh reassembly.
    TearDown();
    SetUp();
    UdpFrameSpec hold, spec;
    hold.frame_number = 50;
    spec.frame_number = 60;
    spec.format = c.format;
    // A frame in progress in slot B sends the next frame to slot A.
    if (c.path_a) feed({udp_packets_for(test_pattern_bytes(2000, 1), hold)[0]});
    prefill(c.queued);
    std::string out = feed(udp_packets_for(test_pattern_bytes(10, 2), spec));
    EXPECT_EQ(frame_queue_count(ctx.queue), c.left);
    EXPECT_EQ(test_count(out, "L: 218: throw a frame when items > 5 && not a I frame."), c.message ? 1 : 0);
  }
}

TEST_F(UdpReassemblyTest, DatagramsOutsideTheLimitsAreDropped) {
  auto good = udp_packets_for(test_pattern_bytes(2000, 4), {})[0];
  // Overwrites the little-endian field at byte offset `at`, 16 or 32 bits wide. The offsets used:
  // 2 type, 29 frame size, 33 packet index, 35 packet count, 37 payload length.
  auto with = [&](size_t at, uint32_t value, int width) {
    Datagram d = good;
    if (width == 2) platform_put_le16(&d[at], uint16_t(value));
    else platform_put_le32(&d[at], value);
    return d;
  };
  struct Case {
    const char* what;
    Datagram d;
  } cases[] = {
      {"type 4", with(2, 4, 2)},
      {"shorter than a header", Datagram(good.begin(), good.begin() + 40)},
      {"packet index 0", with(33, 0, 2)},
      {"packet index 1025", with(33, 1025, 2)},
      {"payload above 1390", with(37, 1391, 2)},
      {"payload beyond the datagram", Datagram(good.begin(), good.end() - 1)},
      {"frame size 0", with(29, 0, 4)},
      {"frame size beyond the data area", with(29, 1534965, 4)},
      {"packet beyond the frame size", with(29, 1000, 4)},
      {"huge frame number and index", with(33, 0xFFFF, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Datagram one = c.d;
    // Announced as a one-packet frame, any accepted datagram would be queued.
    if (one.size() >= 37) platform_put_le16(&one[35], 1);
    EXPECT_EQ(feed({one}), "");
    EXPECT_EQ(frame_queue_count(ctx.queue), 0);
  }

  // A later packet may not claim more room than its slot's frame has.
  auto p = udp_packets_for(test_pattern_bytes(3000, 5), {});
  // The forged third packet claims a frame of 1000000 bytes and index 700. p[1] does not complete
  // the frame afterwards, so the forgery was not counted, and the real p[2] still completes it.
  Datagram liar = p[2];
  platform_put_le32(&liar[29], 1000000);
  platform_put_le16(&liar[33], 700);
  feed({p[0], liar});
  feed({p[1]});
  EXPECT_EQ(frame_queue_count(ctx.queue), 0);
  feed({p[2]});
  EXPECT_EQ(frame_queue_count(ctx.queue), 1);
}

TEST_F(UdpReassemblyTest, WithoutQueueFramesAreFreedAndTheRateIsReported) {
  FrameQueue* queue = ctx.queue;
  // With no queue, the push fails and the frame is freed. The queue is restored at the end so
  // TearDown destroys it.
  ctx.queue = nullptr;
  auto packets = udp_packets_for(test_pattern_bytes(10, 6), {});
  std::string out = feed(packets, 500);
  // At tick 500 no frame rate is printed yet.
  EXPECT_EQ(test_count(out, "video frameRate"), 0);
  UdpFrameSpec next;
  next.frame_number = 2;
  // The failed push left frame 1 in slot B, so frame 2 goes to slot A.
  out = feed(udp_packets_for(test_pattern_bytes(10, 6), next), 1001);
  // At tick 1001 the rate line counts both frames, the one whose push failed included.
  EXPECT_NE(out.find(" F: libzudared,\tL: 131: video frameRate 2 \n"), std::string::npos);
  ctx.queue = queue;
}

}  // namespace
