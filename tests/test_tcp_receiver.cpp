#include <gtest/gtest.h>

#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame_queue.h"
#include "platform.h"
#include "stream_context.h"
#include "tcp_receiver.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes picture(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; i++) out[i] = uint8_t((i * 13 + seed) % 251);
  out[0] = 0xFF;
  out[1] = 0xD8;
  out[n - 2] = 0xFF;
  out[n - 1] = 0xD9;
  return out;
}

// One frame as the camera sends it over TCP.
Bytes wire(uint32_t index, const Bytes& payload) {
  Bytes header(32, 0);
  header[2] = 2;
  platform_put_le32(&header[4], uint32_t(payload.size()));
  platform_put_le32(&header[12], index);
  platform_put_le32(&header[24], 640);
  platform_put_le32(&header[28], 480);
  Bytes sent = payload;
  sent[sent.size() / 2] ^= 0xFF;
  return test_concat({test_bytes("BoundaryS"), header, sent, test_bytes("BoundaryE")});
}

// A socket the test owns, closed when it goes out of scope.
struct Socket {
  int fd = -1;
  explicit Socket(int f = -1) : fd(f) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { platform_close(fd); }
  void reset() { fd = platform_close(fd); }
};

// Listens on the camera's video port at `address`, as the camera would.
int camera_listen(const char* address) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  EXPECT_TRUE(platform_make_addr(address, TCP_VIDEO_PORT, &addr));
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

// The receiver's next connection, or -1 when none came within the bound.
int camera_accept(const Socket& listener) {
  pollfd p{listener.fd, POLLIN, 0};
  if (::poll(&p, 1, 10000) != 1) return -1;
  return ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// Sends in small writes, so that frames and markers reach the receiver in pieces.
void camera_send(const Socket& conn, const Bytes& bytes, size_t piece = 1000) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = std::min(piece, bytes.size() - at);
    ASSERT_EQ(::send(conn.fd, bytes.data() + at, n, MSG_NOSIGNAL), ssize_t(n)) << std::strerror(errno);
  }
}

struct Received {
  uint32_t index;
  int32_t format;
  Bytes data;
};

// The receive thread on a context of its own.
class TcpReceiverTest : public testing::Test {
 protected:
  void SetUp() override {
    test_capture_stdout([&] { ctx.queue = frame_queue_create(); });
  }

  void start(const char* address) {
    test_set_camera(address);
    stream_context_set_address(&ctx, address);
    stream_context_begin(&ctx);
    thread = std::thread(tcp_receive_thread, &ctx);
  }

  // Asks the thread to stop and joins it; returns how long that took (ms).
  long stop() {
    auto begin = std::chrono::steady_clock::now();
    stream_context_end(&ctx);
    thread.join();
    auto took = std::chrono::steady_clock::now() - begin;
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  }

  void TearDown() override {
    if (thread.joinable()) stop();
    test_capture_stdout([&] { frame_queue_destroy(ctx.queue); });
  }

  // Waits for `n` frames and takes everything queued.
  std::vector<Received> take(size_t n) {
    EXPECT_TRUE(test_wait_until([&] { return frame_queue_count(ctx.queue) >= n; }));
    std::vector<Received> out;
    while (StreamFrame* f = frame_queue_pop(ctx.queue)) {
      out.push_back({f->index, f->format, Bytes(f->data, f->data + f->size)});
      stream_frame_free(f);
    }
    return out;
  }

  StreamContext ctx;
  std::thread thread;
};

TEST_F(TcpReceiverTest, FramesArriveAndACutFrameIsLostOverAReconnect) {
  Socket listener(camera_listen("127.0.0.40"));
  start("127.0.0.40");
  Socket conn(camera_accept(listener));
  ASSERT_GE(conn.fd, 0);
  Bytes one = picture(20000, 1), two = picture(333, 2), three = picture(5000, 3), four = picture(7000, 4);
  camera_send(conn, test_concat({wire(1, one), wire(2, two)}), 7);
  auto got = take(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].index, 1u);
  EXPECT_EQ(got[0].data, one);
  EXPECT_EQ(got[1].index, 2u);
  EXPECT_EQ(got[1].data, two);
  EXPECT_EQ(ctx.marker_framing.load(), 1);

  // The camera closes the connection in the middle of frame 3: the receiver
  // connects again, and the rest of its stream drops the cut frame.
  Bytes cut = wire(3, three);
  cut.resize(cut.size() / 2);
  camera_send(conn, cut);
  conn.reset();
  Socket again(camera_accept(listener));
  ASSERT_GE(again.fd, 0);
  camera_send(again, wire(4, four));
  got = take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].index, 4u);
  EXPECT_EQ(got[0].data, four);
  EXPECT_EQ(ctx.format.load(), 2);
  EXPECT_EQ(ctx.width.load(), 640);
  EXPECT_EQ(ctx.height.load(), 480);
}

TEST_F(TcpReceiverTest, NothingListeningStopsPromptly) {
  long took = 0;
  std::string out = test_capture_stdout([&] {
    start("127.0.0.41");
    EXPECT_TRUE(test_wait_until([&] { return ctx.tcp_attempts.load() >= 3; }));  // a few refused attempts
    took = stop();
  });
  EXPECT_LT(took, 3000);
  // A refused connection is an ordinary outcome, not an error to report.
  EXPECT_EQ(test_count(out, "发生错误"), 0) << out;
  EXPECT_EQ(frame_queue_count(ctx.queue), 0);
}

// A failure that comes back with every attempt (here an address that is no
// address; without a route to the camera it is the same) is logged once,
// when the run of failures begins, and the run's length once it ends.
TEST_F(TcpReceiverTest, RepeatedFailureIsLoggedOncePerRun) {
  std::string out = test_capture_stdout([&] {
    start("127.0.0.999");
    EXPECT_TRUE(test_wait_until([&] { return ctx.tcp_attempts.load() >= 3; }));
    stop();
  });
  EXPECT_EQ(test_count(out, "发生错误\n"), 1) << out;
  std::string run = "tcp: connecting to 127.0.0.999 failed " + std::to_string(ctx.tcp_attempts.load()) +
                    " times in a row: " + std::strerror(EINVAL) + "\n";
  EXPECT_EQ(test_count(out, run), 1) << out;
}

TEST_F(TcpReceiverTest, KeepsTryingUntilTheCameraListens) {
  start("127.0.0.42");
  EXPECT_TRUE(test_wait_until([&] { return ctx.tcp_attempts.load() >= 3; }));  // a few refused attempts
  Socket listener(camera_listen("127.0.0.42"));
  Socket conn(camera_accept(listener));
  ASSERT_GE(conn.fd, 0);
  // A connection that stays silent does not hold up the stop: it wakes the
  // thread out of its wait for data.
  EXPECT_LT(stop(), 3000);
}

TEST_F(TcpReceiverTest, PlainMotionJpegPeerIsReadByPictures) {
  Socket listener(camera_listen("127.0.0.43"));
  start("127.0.0.43");
  Socket conn(camera_accept(listener));
  ASSERT_GE(conn.fd, 0);
  Bytes a = picture(30000, 5), b = picture(4000, 6);
  Bytes part = test_bytes("--frame\r\nContent-Type: image/jpeg\r\n\r\n");
  // Read by pictures only when the connection begins with one (FF D8).
  camera_send(conn, test_concat({a, test_bytes("\r\n"), part, b, test_bytes("\r\n")}));
  auto got = take(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, a);
  EXPECT_EQ(got[1].data, b);
  EXPECT_EQ(got[1].format, 1);
  EXPECT_EQ(ctx.marker_framing.load(), 0);
  EXPECT_EQ(ctx.format.load(), 1);

  // The next connection speaks markers again.
  conn.reset();
  Socket again(camera_accept(listener));
  ASSERT_GE(again.fd, 0);
  camera_send(again, wire(5, b));
  got = take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].index, 5u);
  EXPECT_EQ(ctx.marker_framing.load(), 1);
}

}  // namespace
