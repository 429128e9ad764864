// The simulated camera against raw sockets: the bytes a receiver relies on in
// its datagrams and its TCP stream, when it streams, its faults, its content,
// and its refusal to bind anything but loopback.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "camsim.h"
#include "camsim_jpeg.h"
#include "camsim_mjpeg.h"
#include "camsim_pattern.h"
#include "camsim_wire.h"
#include "platform.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using CamPtr = std::unique_ptr<Camsim, decltype(&camsim_stop)>;

// The handle owns the camera and stops it through camsim_stop when it goes out of scope. The
// address text must outlive the call.
CamPtr start_camera(const char* address, CamsimOptions options) {
  options.address = address;
  return CamPtr(camsim_start(options), camsim_stop);
}

// ---- JPEG check --------------------------------------------------------

struct DecodeJob {
  // err must stay the first member: decode_fail gets only a pointer to it and casts it back to the
  // whole job to reach the jump buffer.
  jpeg_error_mgr err;
  jmp_buf back;
};

// Replaces libjpeg's default error exit, which would end the process, with a jump back into
// decode_steps.
void decode_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<DecodeJob*>(info->err)->back, 1); }
// Silences libjpeg's messages. Warnings are still counted in num_warnings, which decode_steps
// checks at the end.
void decode_quiet(j_common_ptr) {}

// All state lives in the caller's objects, reached through pointers, so after the longjmp nothing
// depends on a local changed since setjmp.
bool decode_steps(DecodeJob* job, jpeg_decompress_struct* d, const Bytes& jpeg, int* width, int* height) {
  d->err = jpeg_std_error(&job->err);
  job->err.error_exit = decode_fail;
  job->err.output_message = decode_quiet;
  // setjmp returns nonzero when decode_fail jumps back here. The decompressor is destroyed and the
  // JPEG counts as failing.
  if (setjmp(job->back) != 0) {
    jpeg_destroy_decompress(d);
    return false;
  }
  jpeg_create_decompress(d);
  jpeg_mem_src(d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(d, TRUE);
  jpeg_start_decompress(d);
  // One output row from the image pool; jpeg_destroy_decompress frees it along with the rest.
  JSAMPARRAY row = (*d->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(d), JPOOL_IMAGE,
                                           d->output_width * JDIMENSION(d->output_components), 1);
  while (d->output_scanline < d->output_height) jpeg_read_scanlines(d, row, 1);
  jpeg_finish_decompress(d);
  *width = int(d->output_width);
  *height = int(d->output_height);
  jpeg_destroy_decompress(d);
  // A picture that decoded but drew a warning, such as data ending early, still fails.
  return job->err.num_warnings == 0;
}

// True when `jpeg` decodes whole, without a single warning, at width x height.
bool decodes_at(const Bytes& jpeg, int width, int height) {
  DecodeJob job;
  jpeg_decompress_struct d{};
  int w = 0;
  int h = 0;
  return decode_steps(&job, &d, jpeg, &w, &h) && w == width && h == height;
}

// ---- peers -------------------------------------------------------------

class UdpPeer {
 public:
  explicit UdpPeer(const char* camera) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    platform_set_rcvbuf(fd_, 8 * 1024 * 1024);
    platform_make_addr(camera, CAMSIM_UDP_PORT, &camera_);
  }
  ~UdpPeer() { platform_close(fd_); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  // A 24-byte command: 99 99, the type in little-endian at bytes 2 and 3, and zeros after. The
  // unbound socket gets an ephemeral port on its first send, and replies come back to that port.
  void send(uint16_t type) {
    uint8_t d[24] = {0x99, 0x99, uint8_t(type), uint8_t(type >> 8)};
    sendto(fd_, d, sizeof d, 0, reinterpret_cast<const sockaddr*>(&camera_), sizeof camera_);
  }
  // One datagram, waiting up to `timeout_ms`; empty when none came.
  Bytes receive(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return {};
    Bytes d(2048);
    ssize_t n = recv(fd_, d.data(), d.size(), MSG_DONTWAIT);
    d.resize(n > 0 ? size_t(n) : 0);
    return d;
  }
  // Discards everything already queued, without waiting, so a later receive sees only newer
  // datagrams.
  void drain() {
    while (!receive(0).empty()) {
    }
  }

 private:
  int fd_ = -1;
  sockaddr_in camera_{};
};

struct TcpFrame {
  uint8_t header[CAMSIM_TCP_HEADER_SIZE];
  Bytes payload;
  // The frame index is the little-endian value at header bytes 12 to 15.
  uint32_t index() const { return platform_le32(header + 12); }
};

class TcpPeer {
 public:
  explicit TcpPeer(const char* camera) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    platform_make_addr(camera, CAMSIM_TCP_PORT, &addr);
    connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    platform_set_timeouts(fd_, 10000);
  }
  ~TcpPeer() { platform_close(fd_); }
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  bool connected() const { return connected_; }
  // Reads up to `n` bytes; fewer only when the camera closed the connection.
  size_t read(size_t n, Bytes* out) {
    out->resize(n);
    size_t got = 0;
    while (got < n) {
      ssize_t r = recv(fd_, out->data() + got, n - got, 0);
      if (r <= 0) break;
      got += size_t(r);
    }
    out->resize(got);
    return got;
  }
  // One whole frame, which must begin right here; false at the connection's
  // end (`partial` then tells whether a frame had begun).
  bool read_frame(TcpFrame* frame, bool* partial = nullptr) {
    Bytes bytes;
    if (partial != nullptr) *partial = false;
    if (read(CAMSIM_TCP_MARKER_SIZE, &bytes) < CAMSIM_TCP_MARKER_SIZE) {
      if (partial != nullptr) *partial = !bytes.empty();
      return false;
    }
    if (partial != nullptr) *partial = true;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "BoundaryS");
    if (read(CAMSIM_TCP_HEADER_SIZE, &bytes) < CAMSIM_TCP_HEADER_SIZE) return false;
    std::memcpy(frame->header, bytes.data(), CAMSIM_TCP_HEADER_SIZE);
    uint32_t size = platform_le32(frame->header + 4);
    // A size over the maximum is treated as the stream's end rather than read, so a corrupt header
    // cannot make the test allocate or wait for a huge payload.
    if (size > CAMSIM_TCP_MAX_PAYLOAD || read(size, &frame->payload) < size) return false;
    if (read(CAMSIM_TCP_MARKER_SIZE, &bytes) < CAMSIM_TCP_MARKER_SIZE) return false;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "BoundaryE");
    if (partial != nullptr) *partial = false;
    return true;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// ---- UDP frames --------------------------------------------------------

// A video datagram within every limit a receiver has; garbage is not.
bool valid_video(const Bytes& d) {
  if (d.size() < CAMSIM_UDP_HEADER_SIZE || !camsim_wire_is_type(d.data(), d.size(), CAMSIM_TYPE_VIDEO)) return false;
  uint32_t size = platform_le32(&d[29]);
  uint16_t packet = platform_le16(&d[33]);
  uint16_t count = platform_le16(&d[35]);
  uint16_t length = platform_le16(&d[37]);
  return size >= 1 && size <= CAMSIM_UDP_MAX_FRAME && packet >= 1 && packet <= count &&
         count == camsim_wire_udp_packet_count(size) && length <= CAMSIM_UDP_PAYLOAD_SIZE &&
         CAMSIM_UDP_HEADER_SIZE + length == d.size();
}

// Packets are keyed by packet number. std::map keeps them sorted, so data() concatenates them in
// frame order whatever order they arrived in.
struct UdpFrame {
  Bytes header;  // the first packet's header; the others must match it
  std::map<uint16_t, Bytes> payloads;
  int duplicates = 0;
  // Frame size at 29, the camera's frame index at 39, and the expected packet count at 35, all
  // taken from the stored header.
  uint32_t size() const { return platform_le32(&header[29]); }
  uint32_t index() const { return platform_le32(&header[39]); }
  bool complete() const { return payloads.size() == platform_le16(&header[35]); }
  Bytes data() const {
    Bytes out;
    for (const auto& [packet, payload] : payloads) out.insert(out.end(), payload.begin(), payload.end());
    return out;
  }
};

// Assembles valid video datagrams by frame number, checking the header
// bytes, the cut into 1,390-byte packets and that all packets of a frame
// agree. Counts what else arrives as garbage.
struct UdpCollector {
  // Keyed by the frame number at byte 25, which is checked separately from the camera's frame
  // index at 39.
  std::map<uint32_t, UdpFrame> frames;
  std::vector<uint32_t> completed;  // frame numbers, in the order they completed
  int garbage = 0;
  int out_of_order = 0;

  void add(const Bytes& d) {
    if (!valid_video(d)) {
      garbage++;
      return;
    }
    // Bytes 4 to 23 are always zero in a video datagram.
    EXPECT_EQ(Bytes(d.begin() + 4, d.begin() + 24), Bytes(20, 0));
    uint32_t number = platform_le32(&d[25]);
    EXPECT_NE(number, 0u);
    uint16_t packet = platform_le16(&d[33]);
    uint32_t size = platform_le32(&d[29]);
    // Packet n carries bytes from (n - 1) x 1390 on. A 3000-byte frame is cut into 1390, 1390 and
    // 220 bytes, so packet 3 must state 220.
    size_t offset = size_t(packet - 1) * CAMSIM_UDP_PAYLOAD_SIZE;
    EXPECT_EQ(platform_le16(&d[37]), std::min<size_t>(CAMSIM_UDP_PAYLOAD_SIZE, size - offset)) << "packet " << packet;
    UdpFrame& f = frames[number];
    // The first packet to arrive, whichever its number, becomes the reference. The comparisons
    // below skip bytes 33 and 34 and bytes 37 and 38, the packet number and payload length, which
    // differ from packet to packet.
    if (f.header.empty()) f.header.assign(d.begin(), d.begin() + 51);
    // Everything but packet index and payload length is the frame's.
    EXPECT_EQ(Bytes(d.begin() + 24, d.begin() + 33), Bytes(f.header.begin() + 24, f.header.begin() + 33));
    EXPECT_EQ(Bytes(d.begin() + 35, d.begin() + 37), Bytes(f.header.begin() + 35, f.header.begin() + 37));
    EXPECT_EQ(Bytes(d.begin() + 39, d.begin() + 51), Bytes(f.header.begin() + 39, f.header.begin() + 51));
    // A packet numbered below the highest already held for its frame counts as out of order.
    if (!f.payloads.empty() && packet < f.payloads.rbegin()->first) out_of_order++;
    Bytes payload(d.begin() + 51, d.end());
    // emplace keeps the first copy. A repeat is only compared with it and counted, so it can
    // neither replace data nor complete a frame twice.
    auto [at, added] = f.payloads.emplace(packet, payload);
    if (!added) {
      EXPECT_EQ(at->second, payload) << "a duplicate differs";
      f.duplicates++;
    } else if (f.complete()) {
      completed.push_back(number);
    }
  }
};

// The reassembled frame equals the camera's frame but for the one byte at
// the position the stamp gives, which is inverted.
void expect_matches_camera(const Camsim* cam, const UdpFrame& f) {
  CamsimFrameCopy original;
  ASSERT_TRUE(camsim_frame(cam, f.index(), &original)) << "frame " << f.index();
  Bytes got = f.data();
  ASSERT_EQ(got.size(), original.data.size());
  uint32_t at = camsim_wire_udp_inverted(f.size(), int32_t(platform_le32(&f.header[47])));
  ASSERT_EQ(got[at], uint8_t(~original.data[at]));
  got[at] = original.data[at];
  EXPECT_TRUE(got == original.data) << "frame " << f.index() << " differs elsewhere";
  EXPECT_EQ(f.header[24], original.format);
  EXPECT_EQ(platform_le16(&f.header[43]), original.width);
  EXPECT_EQ(platform_le16(&f.header[45]), original.height);
}

// Keeps asking for video and feeds what comes to `collector` until `done`
// holds or 15 seconds pass.
void stream_udp(UdpPeer& peer, UdpCollector& collector, const std::function<bool()>& done) {
  auto deadline = Clock::now() + std::chrono::seconds(15);
  auto asked = Clock::now() - std::chrono::seconds(1);
  while (!done() && Clock::now() < deadline) {
    if (Clock::now() - asked > std::chrono::milliseconds(500)) {
      peer.send(CAMSIM_TYPE_REQUEST);
      asked = Clock::now();
    }
    Bytes d = peer.receive(50);
    if (!d.empty()) collector.add(d);
  }
}

// ---- tests -------------------------------------------------------------

TEST(Camsim, InvertedBytePositionFollowsTheRule) {
  struct Case {
    uint32_t size;
    int32_t stamp;
    uint32_t position;
  } cases[] = {
      {1000, 12345, 394},  {1001, 12345, 379},          {1000, -1, 0},  // v wraps to 0
      {153600, INT32_MIN, 147457}, {1423360, INT32_MAX, 1056768}, {1, 777, 0},
      {2, -5, 0},          {65537, 123456789, 50618},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(camsim_wire_udp_inverted(c.size, c.stamp), c.position) << c.size << " " << c.stamp;
  }
}

TEST(Camsim, UdpDatagramsCarryWholeFramesWithOneInvertedByte) {
  struct Case {
    const char* name;
    CamsimContent content;
    uint16_t width;
    uint16_t height;
    uint8_t format;
    uint32_t iframe_every;
  } cases[] = {
      {"JPEG 320x240", CAMSIM_CONTENT_PATTERN, 320, 240, 2, 0},
      {"JPEG 1280x720, every 2nd an I frame", CAMSIM_CONTENT_PATTERN, 1280, 720, 7, 2},
      {"raw YUYV", CAMSIM_CONTENT_RAW, 320, 240, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CamsimOptions options;
    options.tcp = false;
    options.content = c.content;
    options.width = c.width;
    options.height = c.height;
    options.format = c.format;
    options.iframe_every = c.iframe_every;
    // Each test binds its own loopback address because the camera's ports are fixed: two cameras
    // on one address cannot both bind.
    CamPtr cam = start_camera("127.0.0.70", options);
    ASSERT_NE(cam, nullptr);
    UdpPeer peer("127.0.0.70");
    UdpCollector collector;
    stream_udp(peer, collector, [&] { return collector.completed.size() >= 4; });
    ASSERT_GE(collector.completed.size(), 4u);
    EXPECT_EQ(collector.garbage, 0);

    uint32_t previous = 0;
    for (uint32_t number : collector.completed) {
      // Without faults, frames complete in the order they were made.
      EXPECT_GT(number, previous) << "frame numbers grow";
      previous = number;
      const UdpFrame& f = collector.frames[number];
      expect_matches_camera(cam.get(), f);
      // With iframe_every n, frames 1, 1 + n, 1 + 2n and so on carry format 3. With n = 2 that is
      // frames 1, 3, 5.
      uint8_t format = c.iframe_every > 0 && (f.index() - 1) % c.iframe_every == 0 ? 3 : c.format;
      EXPECT_EQ(f.header[24], format);
      EXPECT_EQ(platform_le16(&f.header[43]), c.width);
      EXPECT_EQ(platform_le16(&f.header[45]), c.height);
      CamsimFrameCopy original;
      ASSERT_TRUE(camsim_frame(cam.get(), f.index(), &original));
      if (c.content == CAMSIM_CONTENT_RAW) {
        // Raw YUYV is two bytes a pixel: 320 x 240 x 2 = 153600.
        EXPECT_EQ(f.size(), 153600u);
      } else {
        EXPECT_TRUE(decodes_at(original.data, c.width, c.height));
      }
    }
  }
}

TEST(Camsim, UdpStreamsToEachRequesterWhileItAsks) {
  CamsimOptions options;
  options.tcp = false;
  options.width = 320;
  options.height = 240;
  CamPtr cam = start_camera("127.0.0.72", options);
  ASSERT_NE(cam, nullptr);
  UdpPeer a("127.0.0.72");
  UdpPeer b("127.0.0.72");

  // Nothing goes out unasked.
  ASSERT_TRUE(test_wait_until([&] { return camsim_stats(cam.get()).frames_made >= 3; }));
  EXPECT_EQ(camsim_stats(cam.get()).udp_packets, 0u);

  // Requests a little less than a second apart keep both streams going for
  // longer than a silent requester is served.
  for (int i = 0; i < 4; i++) {
    a.send(CAMSIM_TYPE_REQUEST);
    b.send(CAMSIM_TYPE_REQUEST);
    auto until = Clock::now() + std::chrono::milliseconds(900);
    while (Clock::now() < until) {
      a.receive(10);
      b.receive(10);
    }
  }
  a.send(CAMSIM_TYPE_REQUEST);
  auto last_request_b = Clock::now();
  b.send(CAMSIM_TYPE_REQUEST);
  EXPECT_FALSE(a.receive(2000).empty());
  EXPECT_FALSE(b.receive(2000).empty());
  // What arrived may still be the earlier requests' stream: wait for the
  // camera to have taken the last two.
  EXPECT_TRUE(test_wait_until([&] { return camsim_stats(cam.get()).udp_requests >= 10; }));
  EXPECT_EQ(camsim_stats(cam.get()).udp_requests, 10u);

  // A stop ends the stream to its sender alone.
  a.send(CAMSIM_TYPE_STOP);
  ASSERT_TRUE(test_wait_until([&] { return camsim_stats(cam.get()).udp_stops == 1; }));
  EXPECT_EQ(camsim_stats(cam.get()).udp_requesters, 1u);
  // After its stop, a's queue is emptied and nothing more may arrive, while b keeps receiving.
  a.drain();
  EXPECT_TRUE(a.receive(500).empty());
  b.drain();
  EXPECT_FALSE(b.receive(2000).empty());

  // Without requests the stream ends by itself, but not at once.
  ASSERT_TRUE(test_wait_until([&] { return camsim_stats(cam.get()).udp_requesters == 0; }));
  // The camera dropped b at least a second after its last request, not right away.
  EXPECT_GE(Clock::now() - last_request_b, std::chrono::milliseconds(1000));
  b.drain();
  EXPECT_TRUE(b.receive(500).empty());

  // A new request starts it again.
  b.send(CAMSIM_TYPE_REQUEST);
  EXPECT_FALSE(b.receive(5000).empty());
}

// The loop runs until ten frames are whole and some garbage has been seen. Each completed frame
// must still match the camera byte for byte despite loss, duplicates, reordering and shuffling.
TEST(Camsim, UdpFaultsSpoilDeliveryButNeverTheFrames) {
  CamsimOptions options;
  options.tcp = false;
  options.width = 640;
  options.height = 480;
  options.seed = 11;
  options.faults.loss_pct = 3;
  options.faults.dup_pct = 10;
  options.faults.reorder_pct = 10;
  options.faults.shuffle_pct = 20;
  options.faults.garbage_pct = 10;
  CamPtr cam = start_camera("127.0.0.78", options);
  ASSERT_NE(cam, nullptr);
  UdpPeer peer("127.0.0.78");
  UdpCollector collector;
  int duplicates = 0;
  stream_udp(peer, collector, [&] { return collector.completed.size() >= 10 && collector.garbage > 0; });
  ASSERT_GE(collector.completed.size(), 10u);
  for (uint32_t number : collector.completed) expect_matches_camera(cam.get(), collector.frames[number]);
  for (const auto& [number, f] : collector.frames) duplicates += f.duplicates;
  // Every garbage datagram breaks a limit (the collector checks the valid
  // ones byte for byte), and each fault shows.
  EXPECT_GT(collector.garbage, 0);
  EXPECT_GT(duplicates, 0);
  EXPECT_GT(collector.out_of_order, 0);
  EXPECT_GT(camsim_stats(cam.get()).udp_garbage, 0u);
}

// Over TCP the header holds the stream type at byte 1, the format at byte 2, and 32-bit width and
// height at bytes 24 and 28. The payload may be followed by extra trailing bytes within the
// payload size.
TEST(Camsim, TcpFramesAreMarkedSizedAndInverted) {
  struct Case {
    const char* name;
    CamsimContent content;
    uint8_t format;
    uint32_t iframe_every;
  } cases[] = {
      {"JPEG, every 3rd an I frame", CAMSIM_CONTENT_PATTERN, 2, 3},
      {"raw YUYV", CAMSIM_CONTENT_RAW, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CamsimOptions options;
    options.udp = false;
    options.content = c.content;
    options.width = 320;
    options.height = 240;
    options.format = c.format;
    options.iframe_every = c.iframe_every;
    CamPtr cam = start_camera("127.0.0.74", options);
    ASSERT_NE(cam, nullptr);
    std::set<size_t> trailing_counts;
    // The first connection reads 20 frames and closes as the peer leaves scope. The second then
    // reads 2, which shows the camera accepts a new client after the old one leaves.
    for (int connection = 1; connection <= 2; connection++) {
      TcpPeer peer("127.0.0.74");
      ASSERT_TRUE(peer.connected());
      uint32_t previous = 0;
      for (int i = 0; i < (connection == 1 ? 20 : 2); i++) {
        TcpFrame frame;
        ASSERT_TRUE(peer.read_frame(&frame));
        const uint8_t* h = frame.header;
        EXPECT_EQ(h[1], 0) << "stream type video";
        EXPECT_GT(frame.index(), previous);
        previous = frame.index();
        CamsimFrameCopy original;
        ASSERT_TRUE(camsim_frame(cam.get(), frame.index(), &original));
        uint8_t format = c.iframe_every > 0 && (frame.index() - 1) % c.iframe_every == 0 ? 3 : c.format;
        EXPECT_EQ(h[2], format);
        EXPECT_EQ(original.format, format);
        EXPECT_EQ(platform_le32(h + 24), 320u);
        EXPECT_EQ(platform_le32(h + 28), 240u);

        Bytes& p = frame.payload;
        ASSERT_GE(p.size(), original.data.size());
        // The byte flipped is the middle of the whole payload, trailing bytes included. Flipping
        // it back restores the camera's frame.
        p[p.size() / 2] ^= 0xFF;
        size_t trailing = p.size() - original.data.size();
        EXPECT_TRUE(std::equal(original.data.begin(), original.data.end(), p.begin())) << "frame " << frame.index();
        if (c.content == CAMSIM_CONTENT_RAW) {
          EXPECT_EQ(p.size(), 153600u);
          continue;
        }
        // JPEG: FF D8 ... FF D9, then 0 to 14 bytes of which none is FF.
        trailing_counts.insert(trailing);
        EXPECT_LE(trailing, CAMSIM_TCP_MAX_TRAILING);
        ASSERT_GE(original.data.size(), 4u);
        EXPECT_EQ(p[0], 0xFF);
        EXPECT_EQ(p[1], 0xD8);
        EXPECT_EQ(p[original.data.size() - 2], 0xFF);
        EXPECT_EQ(p[original.data.size() - 1], 0xD9);
        // No trailing byte is FF, so nothing after the end marker can be read as the start of
        // another marker.
        for (size_t k = original.data.size(); k < p.size(); k++) EXPECT_NE(p[k], 0xFF);
        EXPECT_TRUE(decodes_at(original.data, 320, 240));
      }
    }
    // The second connection was served after the first went away.
    EXPECT_EQ(camsim_stats(cam.get()).tcp_connections, 2u);
    if (c.content != CAMSIM_CONTENT_RAW) {
      // Across the 22 JPEG frames, at least three different trailing lengths appear, so the
      // trailing length varies from frame to frame.
      EXPECT_GE(trailing_counts.size(), 3u);
    }
  }
}

// With a drop after every third frame, each connection yields exactly three whole frames before it
// closes. Over eight connections the close falls at least once inside a frame and at least once
// between frames.
TEST(Camsim, TcpDropFaultClosesConnectionsSometimesInsideAFrame) {
  CamsimOptions options;
  options.udp = false;
  options.width = 160;
  options.height = 120;
  options.faults.tcp_drop_every = 3;
  CamPtr cam = start_camera("127.0.0.76", options);
  ASSERT_NE(cam, nullptr);
  int cut = 0;
  int clean = 0;
  for (int connection = 0; connection < 8; connection++) {
    TcpPeer peer("127.0.0.76");
    ASSERT_TRUE(peer.connected());
    TcpFrame frame;
    int whole = 0;
    bool partial = false;
    while (peer.read_frame(&frame, &partial)) whole++;
    EXPECT_EQ(whole, 3);
    (partial ? cut : clean)++;
  }
  EXPECT_GT(cut, 0);
  EXPECT_GT(clean, 0);
  EXPECT_EQ(camsim_stats(cam.get()).tcp_drops, 8u);
}

TEST(Camsim, TcpServesSeveralClientsAtOnce) {
  CamsimOptions options;
  options.width = 160;
  options.height = 120;
  CamPtr cam = start_camera("127.0.0.84", options);
  ASSERT_NE(cam, nullptr);
  TcpPeer first("127.0.0.84");
  TcpPeer second("127.0.0.84");
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(second.connected());
  // Both are served while both stay connected: each reads frames, and the
  // same frame indices pass by on both.
  std::set<uint32_t> seen[2];
  TcpPeer* peers[2] = {&first, &second};
  for (int round = 0; round < 10; round++) {
    for (int p = 0; p < 2; p++) {
      TcpFrame frame;
      ASSERT_TRUE(peers[p]->read_frame(&frame)) << "peer " << p << ", round " << round;
      seen[p].insert(frame.index());
    }
  }
  std::vector<uint32_t> common;
  // set_intersection needs sorted input, which std::set provides.
  std::set_intersection(seen[0].begin(), seen[0].end(), seen[1].begin(), seen[1].end(), std::back_inserter(common));
  EXPECT_FALSE(common.empty());
  CamsimStats stats = camsim_stats(cam.get());
  EXPECT_EQ(stats.tcp_connections, 2u);
  EXPECT_EQ(stats.tcp_clients, 2u);
}

// Each case gives expected (offset, size) spans. A segment's length field lets the split skip a
// false FF D8 FF D9 inside it. FF 00, restart markers and FF fill bytes do not end a picture. A
// segment running past the data abandons that start, and the next FF D8 at offset 8 is found
// instead. Data without an end yields nothing.
TEST(Camsim, MotionJpegSplitFindsWholePictures) {
  struct Case {
    const char* name;
    Bytes data;
    std::vector<std::pair<size_t, size_t>> pictures;  // offset, size
  } cases[] = {
      {"no picture", {0x00, 0xFF, 0xD9, 0xFF}, {}},
      {"picture between junk", {0x00, 0xFF, 0xD8, 0xFF, 0xD9, 0x11}, {{1, 4}}},
      {"segment holding FF D8 FF D9", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x06, 0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xD9}, {{0, 12}}},
      {"entropy data with FF 00 and a restart marker",
       {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9},
       {{0, 15}}},
      {"fill bytes before the end", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xD9}, {{0, 6}}},
      {"segment running past the end, then a picture",
       {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 0x01, 0x02, 0xFF, 0xD8, 0xFF, 0xD9},
       {{8, 4}}},
      {"two in a row", {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9}, {{0, 4}, {4, 4}}},
      {"cut off at the end", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<size_t, size_t>> got;
    for (const CamsimSpan& s : camsim_mjpeg_split(c.data.data(), c.data.size())) got.emplace_back(s.offset, s.size);
    EXPECT_EQ(got, c.pictures) << c.name;
  }
}

// The file holds junk, a false start (FF D8 00) before the second picture, and a stray end (00 FF
// D9) before the third. The APP1 segment is inserted right after the second picture's FF D8.
TEST(Camsim, MotionJpegFileIsSentPictureByPicture) {
  // Three pictures of different sizes, junk around them, the second with an
  // application segment that holds a false start and end marker.
  std::vector<std::pair<uint16_t, uint16_t>> sizes = {{64, 48}, {48, 32}, {32, 16}};
  std::vector<Bytes> pictures;
  for (auto [w, h] : sizes) {
    Bytes ycc(size_t(w) * h * 3);
    camsim_pattern_draw(uint32_t(pictures.size() + 1), w, h, ycc.data());
    Bytes jpeg;
    ASSERT_TRUE(camsim_jpeg_encode(ycc.data(), w, h, 75, &jpeg));
    pictures.push_back(jpeg);
  }
  const Bytes app1 = {0xFF, 0xE1, 0x00, 0x08, 0xFF, 0xD8, 0x00, 0x00, 0xFF, 0xD9};
  pictures[1].insert(pictures[1].begin() + 2, app1.begin(), app1.end());
  Bytes file = {'j', 'u', 'n', 'k'};
  file.insert(file.end(), pictures[0].begin(), pictures[0].end());
  file.insert(file.end(), {0xFF, 0xD8, 0x00});
  file.insert(file.end(), pictures[1].begin(), pictures[1].end());
  file.insert(file.end(), {0x00, 0xFF, 0xD9});
  file.insert(file.end(), pictures[2].begin(), pictures[2].end());
  // The process id keeps the name apart from other test runs.
  std::string path = testing::TempDir() + "camsim_" + std::to_string(getpid()) + ".mjpeg";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
  std::fclose(out);

  CamsimOptions options;
  options.udp = false;
  options.content = CAMSIM_CONTENT_MJPEG;
  options.mjpeg_path = path.c_str();
  CamPtr cam = start_camera("127.0.0.82", options);
  // The file is removed once the camera has started, and frames read afterwards still arrive.
  std::remove(path.c_str());
  ASSERT_NE(cam, nullptr);
  TcpPeer peer("127.0.0.82");
  for (int i = 0; i < 6; i++) {
    TcpFrame frame;
    ASSERT_TRUE(peer.read_frame(&frame));
    // Frames cycle through the file's pictures: index 1 is the first, 4 the first again.
    size_t n = (frame.index() - 1) % pictures.size();
    const Bytes& picture = pictures[n];
    Bytes& p = frame.payload;
    p[p.size() / 2] ^= 0xFF;
    ASSERT_GE(p.size(), picture.size());
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), p.begin())) << "picture " << n;
    // Each frame reports its own picture's size, and the format is always JPEG (2).
    EXPECT_EQ(platform_le32(frame.header + 24), sizes[n].first);
    EXPECT_EQ(platform_le32(frame.header + 28), sizes[n].second);
    EXPECT_EQ(frame.header[2], 2);
  }
}

TEST(Camsim, RefusesAddressesOutsideLoopbackAndBadOptions) {
  // Each is refused before any socket is bound: nothing is sent anywhere.
  const char* refused[] = {"0.0.0.0", "10.0.0.1", "128.0.0.1", "126.255.255.255", "255.255.255.255",
                           "",        "localhost", "127.0.0", "127.0.0.1 ",     "::1"};
  for (const char* address : refused) {
    Camsim* cam = nullptr;
    std::string out = test_capture_stdout([&] { cam = start_camera(address, CamsimOptions{}).release(); });
    EXPECT_EQ(cam, nullptr) << address;
    camsim_stop(cam);
    EXPECT_NE(out.find("refusing to bind"), std::string::npos) << address;
  }
  EXPECT_TRUE(camsim_address_is_loopback("127.0.0.80"));
  EXPECT_TRUE(camsim_address_is_loopback("127.255.255.254"));

  // Each case spoils one option of an otherwise default set on a valid loopback address. Start
  // must then fail with a message beginning "camsim: ".
  struct Case {
    const char* name;
    void (*spoil)(CamsimOptions&);
  } bad[] = {
      {"no transport", [](CamsimOptions& o) { o.udp = o.tcp = false; }},
      {"JPEG with format 4", [](CamsimOptions& o) { o.format = 4; }},
      {"no frame rate", [](CamsimOptions& o) { o.fps = 0; }},
      {"tiny picture", [](CamsimOptions& o) { o.width = 8; }},
      {"MJPEG without file", [](CamsimOptions& o) { o.content = CAMSIM_CONTENT_MJPEG; }},
      {"MJPEG file missing", [](CamsimOptions& o) { o.content = CAMSIM_CONTENT_MJPEG, o.mjpeg_path = "/nonexistent"; }},
      {"loss over 100%", [](CamsimOptions& o) { o.faults.loss_pct = 101; }},
      {"silence without period", [](CamsimOptions& o) { o.faults.silence_ms = 100; }},
  };
  for (const Case& c : bad) {
    CamsimOptions options;
    c.spoil(options);
    CamPtr cam(nullptr, camsim_stop);
    std::string out = test_capture_stdout([&] { cam = start_camera("127.0.0.80", options); });
    EXPECT_EQ(cam, nullptr) << c.name;
    EXPECT_NE(out.find("camsim: "), std::string::npos) << c.name;
  }

  // The ports of an address serve one camera at a time.
  CamPtr first = start_camera("127.0.0.80", CamsimOptions{});
  ASSERT_NE(first, nullptr);
  std::string out = test_capture_stdout([&] { EXPECT_EQ(start_camera("127.0.0.80", CamsimOptions{}), nullptr); });
  EXPECT_NE(out.find("can't bind UDP 127.0.0.80:8030"), std::string::npos) << out;
}

}  // namespace
