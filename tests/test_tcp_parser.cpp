/*
 * Tests the TCP receive path with hand-built byte streams: parse_frame_header on one frame's
 * content, a TcpStream that takes chunked reads and picks marker framing or a JPEG scan from a
 * connection's first bytes before handing frames to a context's queue, and the JPEG scanner on its
 * own. Helpers build the camera's wire form: a header filled with 0x5A with its fields at fixed
 * offsets, then a payload with its middle byte inverted, all wrapped in BoundaryS and BoundaryE.
 * Most tables run at several read sizes, so results must not depend on where a read splits. The
 * last two tests compare the marker parser and the scanner with byte-at-a-time models on seeded
 * random streams.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame_queue.h"
#include "platform.h"
#include "stream_context.h"
#include "tcp_parser.h"
#include "tcp_receiver.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Filler that holds no FF and no "Boundary".
Bytes filler(size_t n, uint8_t seed = 0) {
  // Consecutive bytes differ by 7 modulo 251, so no byte reaches 0xFF. No run can spell "Boundary"
  // either, since its first two letters differ by 45.
  Bytes out(n);
  for (size_t i = 0; i < n; i++) out[i] = uint8_t((i * 7 + seed) % 251);
  return out;
}

// A JPEG-like picture of `n` bytes (FF D8 ... FF D9) followed by `padding` bytes.
Bytes jpeg(size_t n, size_t padding = 0) {
  // n counts both markers, so it must be at least 4. For example, jpeg(300) is FF D8, then 296
  // filler bytes, then FF D9.
  Bytes out = test_concat({{0xFF, 0xD8}, filler(n - 4, 3), {0xFF, 0xD9}, filler(padding, 9)});
  return out;
}

struct FrameSpec {
  Bytes payload;  // as the picture is; its middle byte goes out inverted
  uint32_t index = 1;
  uint8_t stream_type = 0;
  uint8_t format = 2;
  uint32_t width = 640;
  uint32_t height = 480;
  int32_t size_error = 0;  // added to the payload size in the header
};

// Header and payload as the camera sends them between the markers.
Bytes content(const FrameSpec& f) {
  // Header bytes that no field sets stay 0x5A. Type and format are single bytes at offsets 1 and
  // 2; size, index, width and height are little-endian at 4, 12, 24 and 28.
  Bytes out(TCP_HEADER_SIZE, 0x5A);
  out[1] = f.stream_type;
  out[2] = f.format;
  // size_error makes the header disagree with the payload: a 300-byte payload with size_error 1
  // declares 301.
  platform_put_le32(&out[4], uint32_t(int64_t(f.payload.size()) + f.size_error));
  platform_put_le32(&out[12], f.index);
  platform_put_le32(&out[24], f.width);
  platform_put_le32(&out[28], f.height);
  Bytes payload = f.payload;
  // This inverts the byte that the parser must restore: byte 150 of a 300-byte payload, or byte 0
  // of a one-byte payload. An empty payload has no byte to invert.
  if (!payload.empty()) payload[payload.size() / 2] ^= 0xFF;
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes wire(const FrameSpec& f) { return test_concat({test_bytes("BoundaryS"), content(f), test_bytes("BoundaryE")}); }

// The other fields keep their defaults: stream type 0, format 2, 640 by 480.
FrameSpec frame(uint32_t index, size_t payload = 300) { return FrameSpec{jpeg(payload), index}; }

struct Queued {
  uint32_t index;
  int32_t format;
  Bytes data;
};

// A receiver's stream feeding a context with a queue.
class TcpStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    // The queue is created inside a stdout capture so its prints stay out of the test output. The
    // stream delivers into ctx.queue through tcp_queue_handoff.
    test_capture_stdout([&] { ctx.queue = frame_queue_create(); });
    ASSERT_TRUE(tcp_stream_init(&stream, &ctx, tcp_queue_handoff(&ctx)));
  }
  void TearDown() override {
    // The stream is released before the queue it feeds.
    tcp_stream_release(&stream);
    test_capture_stdout([&] { frame_queue_destroy(ctx.queue); });
  }

  // Feeds `bytes` in reads of at most `chunk` bytes; returns what was printed.
  std::string feed_all_lines(const Bytes& bytes, size_t chunk = SIZE_MAX) {
    return test_capture_stdout([&] {
      // With chunk SIZE_MAX the first step already passes the end, so the bytes go in as one read.
      // An empty input feeds nothing.
      for (size_t at = 0; at < bytes.size(); at += chunk) {
        size_t n = std::min(chunk, bytes.size() - at);
        tcp_stream_feed(&stream, std::span<const uint8_t>(bytes.data() + at, n));
      }
    });
  }

  // The same without the frame-rate line, which a slow run may print anywhere.
  std::string feed(const Bytes& bytes, size_t chunk = SIZE_MAX) {
    std::string out = feed_all_lines(bytes, chunk), kept;
    for (size_t at = 0; at < out.size();) {
      size_t next = out.find('\n', at);
      // A last line without a newline is kept too.
      next = next == std::string::npos ? out.size() : next + 1;
      std::string line = out.substr(at, next - at);
      if (line.find("video frameRate") == std::string::npos) kept += line;
      at = next;
    }
    return kept;
  }

  std::vector<Queued> drain() {
    std::vector<Queued> out;
    // Frames are popped until the queue is empty, each copied before it is freed.
    while (StreamFrame* f = frame_queue_pop(ctx.queue)) {
      out.push_back({f->index, f->format, Bytes(f->data, f->data + f->size)});
      stream_frame_free(f);
    }
    return out;
  }

  StreamContext ctx;
  TcpStream stream{};
};

TEST(TcpFrameHeader, ParseTable) {
  // The payload is FF D8 01 02; its middle byte, at offset 2, goes out inverted.
  FrameSpec tiny{{0xFF, 0xD8, 0x01, 0x02}};
  tiny.width = 0xD9FF;  // FF D9 inside the header must not count as the picture's end
  Bytes two_ends = test_concat({jpeg(60), {1, 2, 3, 0xFF, 0xD9, 4}});
  FrameSpec wrong_type = frame(1);
  wrong_type.stream_type = 1;
  FrameSpec too_long = frame(1), too_short = frame(1);
  too_long.size_error = 1;
  too_short.size_error = -1;
  // trailing is how many payload bytes follow the end marker, which is sought only in the last 16
  // payload bytes. With 14 bytes of padding, FF D9 plus padding is 16 bytes and counts; with 15 it
  // is 17 and trailing stays 0. two_ends is 66 bytes, so its last 16 start at offset 50, and the
  // marker found first, at 58, leaves 6 bytes behind it.
  struct Case {
    const char* name;
    FrameSpec spec;
    bool video;
    int32_t trailing;
  } cases[] = {
      {"jpeg with padding", FrameSpec{jpeg(100, 3)}, true, 3},
      {"jpeg ending in its end marker", FrameSpec{jpeg(100)}, true, 0},
      {"padding of 14 bytes", FrameSpec{jpeg(100, 14)}, true, 14},
      {"end marker 17 bytes before the end", FrameSpec{jpeg(100, 15)}, true, 0},
      {"first end marker of the last 16 bytes", FrameSpec{two_ends}, true, 6},
      {"not a jpeg", FrameSpec{test_concat({filler(50), {0xFF, 0xD9, 1, 2, 3}})}, true, 0},
      {"tiny jpeg", tiny, true, 0},
      {"empty payload", FrameSpec{}, true, 0},
      {"single byte", FrameSpec{{0x42}}, true, 0},
      {"stream type 1", wrong_type, false, 0},
      {"payload size one too large", too_long, false, 0},
      {"payload size one too small", too_short, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = content(c.spec);
    TcpFrameHeader header{};
    // The result says whether the content is an acceptable video frame. A payload not starting
    // with FF D8 gets trailing 0. Stream type 1, or a declared size off by one either way, is
    // refused.
    ASSERT_EQ(parse_frame_header(bytes, &header), c.video);
    if (!c.video) continue;
    EXPECT_EQ(header.trailing, c.trailing);
    EXPECT_EQ(header.index, c.spec.index);
    EXPECT_EQ(header.format, c.spec.format);
    EXPECT_EQ(header.width, int32_t(c.spec.width));
    EXPECT_EQ(header.height, int32_t(c.spec.height));
    // The inverted byte is restored in place: the payload is the picture again.
    EXPECT_EQ(Bytes(bytes.begin() + TCP_HEADER_SIZE, bytes.end()), c.spec.payload);
  }
  // Shorter than a header: refused without reading past the bytes.
  Bytes short_content(TCP_HEADER_SIZE - 1, 0);
  TcpFrameHeader header{};
  EXPECT_FALSE(parse_frame_header(short_content, &header));
}

TEST_F(TcpStreamTest, MarkerFramingTable) {
  FrameSpec wrong_type = frame(5, 100), mismatch = frame(6, 100);
  wrong_type.stream_type = 1;
  mismatch.size_error = 1;
  Bytes half = content(frame(3));
  half.resize(half.size() / 2);
  // A wrong letter drops a partial match without trying that letter as a new B, so with "xB" or
  // "BBoundaryS" the start marker is missed and the frame is lost. Bytes between "Boundary" and S
  // are skipped, but bytes before E stay in the content: the printed number, content less header,
  // is 102 for a 100-byte payload and -32 when nothing lies between the markers.
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<uint32_t> indexes;
    std::string printed;
  } cases[] = {
      {"junk before the first frame", test_concat({test_bytes("xxBoundarBoundaryx"), wire(frame(1))}), {1}, ""},
      {"a B right before the marker", test_concat({test_bytes("xB"), wire(frame(1))}), {}, ""},
      {"two frames in one read", test_concat({wire(frame(1)), wire(frame(2, 5000))}), {1, 2}, ""},
      {"stray end marker", test_concat({wire(frame(1)), test_bytes("BoundaryE"), wire(frame(2))}), {1, 2}, ""},
      {"frame cut off by a new start", test_concat({test_bytes("BoundaryS"), half, wire(frame(4))}), {4}, ""},
      {"stream type 1", wire(wrong_type), {}, "stream type is not video 100 \n"},
      {"payload size mismatch", wire(mismatch), {}, "stream type is not video 100 \n"},
      {"wrong letter", test_concat({test_bytes("BoundarXS"), content(frame(1)), test_bytes("BoundaryE")}), {}, ""},
      {"doubled B", test_concat({test_bytes("BBoundaryS"), content(frame(1)), test_bytes("BoundaryE")}), {}, ""},
      {"bytes before S", test_concat({test_bytes("Boundary..S"), content(frame(7)), test_bytes("BoundaryE")}), {7}, ""},
      {"bytes before E", test_concat({test_bytes("BoundaryS"), content(frame(8, 100)), test_bytes("Boundary..E")}), {},
       "stream type is not video 102 \n"},
      {"end right after start", test_bytes("BoundarySBoundaryE"), {}, "stream type is not video -32 \n"},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {SIZE_MAX, size_t(1), size_t(7)}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
      // Starting over clears any half-matched marker or half-collected frame that the previous run
      // left behind.
      tcp_stream_release(&stream);
      ASSERT_TRUE(tcp_stream_init(&stream, &ctx, tcp_queue_handoff(&ctx)));
      std::string out = feed(c.stream, chunk);
      // A refused frame prints one line with the library's log prefix; accepted frames print
      // nothing.
      EXPECT_EQ(out, c.printed.empty() ? "" : " F: libzudared,\tL: 484: " + c.printed);
      auto queued = drain();
      ASSERT_EQ(queued.size(), c.indexes.size());
      for (size_t i = 0; i < queued.size(); i++) {
        EXPECT_EQ(queued[i].index, c.indexes[i]);
        EXPECT_EQ(queued[i].format, 2);
      }
    }
  }
}

TEST_F(TcpStreamTest, FrameBytesAndParams) {
  // The fields are given by position: index 9, stream type 0, format 7, width 0xD9FF, height 2.
  FrameSpec tiny{{0xFF, 0xD8, 0x01, 0x02}, 9, 0, 7, 0xD9FF, 2};
  // A JPEG payload is queued without the bytes after its end marker (1000 of 1003 bytes); any
  // other payload is queued whole. The context takes its format and size from the frame.
  struct Case {
    const char* name;
    FrameSpec spec;
    size_t size;
  } cases[] = {
      {"jpeg padding cut", FrameSpec{jpeg(1000, 3), 1, 0, 3, 1280, 720}, 1000},
      {"not a jpeg: full length", FrameSpec{filler(999), 2, 0, 4, 320, 240}, 999},
      {"tiny jpeg", tiny, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(feed(wire(c.spec)), "");
    auto queued = drain();
    ASSERT_EQ(queued.size(), 1u);
    // The expected bytes are the spec's own payload, because the parser restores the inverted
    // byte.
    EXPECT_EQ(queued[0].data, Bytes(c.spec.payload.begin(), c.spec.payload.begin() + long(c.size)));
    EXPECT_EQ(queued[0].index, c.spec.index);
    EXPECT_EQ(queued[0].format, c.spec.format);
    EXPECT_EQ(ctx.format.load(), c.spec.format);
    EXPECT_EQ(ctx.width.load(), int32_t(c.spec.width));
    EXPECT_EQ(ctx.height.load(), int32_t(c.spec.height));
  }
}

TEST_F(TcpStreamTest, QueueIsTrimmedToEight) {
  // Before one new frame arrives, the queue is prefilled with 0 to FRAME_QUEUE_CAPACITY frames
  // numbered from 100.
  for (int queued = 0; queued <= FRAME_QUEUE_CAPACITY; queued++) {
    SCOPED_TRACE(queued);
    for (int i = 0; i < queued; i++) {
      StreamFrame* f = stream_frame_new(1);
      f->size = 1;
      f->index = uint32_t(100 + i);
      ASSERT_TRUE(frame_queue_push(ctx.queue, f));
    }
    std::string out = feed(wire(frame(1)));
    // A full queue refuses the new frame; then the oldest go, whatever they are.
    EXPECT_EQ(test_count(out, "the queue items is too many(max:10)!"), queued == 10 ? 1 : 0);
    auto left = drain();
    // At most 8 frames remain, and the oldest are dropped. With 9 prefilled, the 10 frames are
    // trimmed to 102..108 plus frame 1. With 10 prefilled, the new frame is refused and 102..109
    // remain, so the back one is 109.
    int expect = std::min(queued + 1, 8);
    ASSERT_EQ(int(left.size()), expect);
    EXPECT_EQ(left.back().index, queued < 10 ? 1u : 109u);
    if (queued > 0) {
      EXPECT_EQ(left.front().index, uint32_t(100 + std::max(0, std::min(queued, 9) - 7)));
    }
  }
}

TEST_F(TcpStreamTest, WithoutQueueFramesAreFreed) {
  test_capture_stdout([&] { frame_queue_destroy(ctx.queue); });
  // With no queue, each frame is freed after delivery, yet the context still takes the last
  // frame's format and size.
  ctx.queue = nullptr;
  EXPECT_EQ(feed(test_concat({wire(frame(1)), wire(FrameSpec{jpeg(500), 2, 0, 6, 800, 600})})), "");
  EXPECT_EQ(ctx.format.load(), 6);
  EXPECT_EQ(ctx.width.load(), 800);
}

TEST_F(TcpStreamTest, FrameThatOutgrowsTheBufferIsDropped) {
  // Content and end marker fill the buffer exactly: still queued. One byte
  // more and the frame is abandoned without a message; the next one is fine.
  size_t largest = TCP_COLLECT_CAPACITY - TCP_MARKER_SIZE - TCP_HEADER_SIZE;
  for (size_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    EXPECT_EQ(feed(test_concat({wire(frame(1, largest + extra)), wire(frame(2))}), 4096), "");
    auto queued = drain();
    ASSERT_EQ(queued.size(), extra == 0 ? 2u : 1u);
    // With extra 1, the only frame queued is frame 2, with its 300-byte payload.
    EXPECT_EQ(queued.front().data.size(), extra == 0 ? largest : 300u);
  }
}

TEST_F(TcpStreamTest, FrameRateLine) {
  // Four frames are already counted since a start 5 seconds back. Feeding one more frame makes the
  // line print 5 and resets the count to 0.
  stream.delivery.rate = TcpFrameRate{4, platform_tick_ms() - 5000};
  std::string out = feed_all_lines(wire(frame(1)));
  EXPECT_EQ(out, " F: libzudared,\tL: 467: video frameRate 5, size: 640 x 480, format:2 \n");
  EXPECT_EQ(stream.delivery.rate.counted, 0u);
}

// Keeps every unit a framing hands over.
void record(void* user, std::span<uint8_t> unit) {
  // user must point to a std::vector<Bytes>; each unit is copied out of the span.
  static_cast<std::vector<Bytes>*>(user)->emplace_back(unit.begin(), unit.end());
}

// Feeds `bytes` to a fresh JPEG scanner in reads of at most `chunk` bytes.
std::vector<Bytes> scan(const Bytes& bytes, size_t chunk) {
  TcpJpegScanner scanner;
  tcp_jpeg_init(&scanner);
  std::vector<Bytes> pictures;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    size_t n = std::min(chunk, bytes.size() - at);
    tcp_jpeg_feed(&scanner, std::span<const uint8_t>(bytes.data() + at, n), record, &pictures);
  }
  tcp_jpeg_release(&scanner);
  return pictures;
}

TEST(TcpJpegScan, PictureTable) {
  // fill leaves room for both markers, so largest is exactly TCP_COLLECT_CAPACITY bytes and must
  // still come out; one byte more and the picture is dropped.
  Bytes fill(TCP_COLLECT_CAPACITY - 4, 0x11);
  Bytes largest = test_concat({{0xFF, 0xD8}, fill, {0xFF, 0xD9}});
  Bytes small = {0xFF, 0xD8, 3, 0xFF, 0xD9};
  // A start needs FF directly before D8 and is ignored inside a picture. An end is FF D9, and any
  // run of FF before it stays in the picture. A picture that fills the buffer without its end is
  // dropped, even when the end is only an FF away, and scanning goes on.
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Bytes> pictures;
  } cases[] = {
      {"junk around a picture", {1, 0xD8, 0xFF, 2, 0xFF, 0xD8, 5, 6, 0xFF, 0xD9, 0xD9, 0xFF}, {{0xFF, 0xD8, 5, 6, 0xFF, 0xD9}}},
      {"FF run before the start", {0xFF, 0xFF, 0xFF, 0xD8, 1, 0xFF, 0xD9}, {{0xFF, 0xD8, 1, 0xFF, 0xD9}}},
      {"FF run before the end", {0xFF, 0xD8, 1, 0xFF, 0xFF, 0xD9}, {{0xFF, 0xD8, 1, 0xFF, 0xFF, 0xD9}}},
      {"a start inside a picture", {0xFF, 0xD8, 1, 0xFF, 0xD8, 2, 0xFF, 0xD9}, {{0xFF, 0xD8, 1, 0xFF, 0xD8, 2, 0xFF, 0xD9}}},
      {"back to back", test_concat({small, small}), {small, small}},
      {"end without start", {0xD8, 0xFF, 0xD9, 0xD9}, {}},
      {"as large as the buffer", largest, {largest}},
      {"one byte too many", test_concat({{0xFF, 0xD8, 0x11}, fill, {0xFF, 0xD9}, small}), {small}},
      {"buffer filled behind an FF", test_concat({{0xFF, 0xD8}, fill, {0xFF, 0xFF, 0xFF, 0xD9}, small}), {small}},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {SIZE_MAX, size_t(1), size_t(5)}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
      EXPECT_EQ(scan(c.stream, chunk), c.pictures);
    }
  }
}

TEST_F(TcpStreamTest, FirstBytesOfAConnectionChooseTheFraming) {
  Bytes marked = wire(frame(1));
  Bytes picture = jpeg(200);
  std::vector<Bytes> one_byte_reads;
  // The marked frame is split into single-byte reads.
  for (uint8_t b : marked) one_byte_reads.push_back({b});
  // Run in order on one stream: each row is a new connection. Only a JPEG
  // start as the very first bytes selects the picture scan; a frame read with
  // the markers has its inverted byte restored (the payload is jpeg(300)).
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    uint8_t framing;
    size_t queued;
    int32_t format;
  } cases[] = {
      {"markers", {marked}, 1, 1, 2},
      {"jpeg start", {picture}, 0, 1, 1},
      {"jpeg start split over reads", {{0xFF}, Bytes(picture.begin() + 1, picture.end())}, 0, 1, 1},
      {"start marker split over reads", {test_bytes("Bou"), Bytes(marked.begin() + 3, marked.end())}, 1, 1, 2},
      {"one byte per read", one_byte_reads, 1, 1, 2},
      {"line end before the start marker", {test_concat({test_bytes("\r\n"), marked})}, 1, 1, 2},
      {"other bytes, then the start marker in the next read", {test_bytes("--frame\r\n"), marked}, 1, 1, 2},
      {"FF and another byte before the start marker", {{0xFF}, test_concat({{0x00}, marked})}, 1, 1, 2},
      {"a picture behind other bytes is no frame", {test_concat({test_bytes("--frame\r\n\r\n"), picture})}, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row is a new connection on the same stream, so the framing is chosen again.
    tcp_stream_new_connection(&stream);
    for (const Bytes& read : c.reads) EXPECT_EQ(feed(read), "");
    EXPECT_EQ(ctx.marker_framing.load(), c.framing);
    auto queued = drain();
    ASSERT_EQ(queued.size(), c.queued);
    if (c.queued == 0) continue;
    EXPECT_EQ(ctx.format.load(), c.format);
    EXPECT_EQ(queued[0].format, c.format);
    // Marker frames come out with their inverted byte restored, so they equal jpeg(300); scanned
    // pictures come out whole, as sent.
    EXPECT_EQ(queued[0].data, c.framing == 1 ? jpeg(300) : picture);
  }
  // A picture leaves the picture size from the markers' frames alone.
  EXPECT_EQ(ctx.width.load(), 640);
}

// ---- Differential: the parsers against byte-at-a-time models ---------------

// The marker rules, one byte at a time.
struct ModelMarker {
  // Every byte after S is collected, the end marker included, and collection stops silently once
  // the buffer is full. state counts the matched letters of "Boundary"; at 8 it waits through any
  // bytes for an S or an E.
  Bytes buffer = Bytes(TCP_COLLECT_CAPACITY);
  size_t collected = 0;
  bool collecting = false;
  int state = 0;
  std::vector<Bytes> out;

  void byte(uint8_t b) {
    if (collecting) {
      if (collected < buffer.size()) {
        buffer[collected++] = b;
      } else {
        collecting = false;
      }
    }
    if (state < 8) {
      // A wrong letter drops the partial match without trying this byte as a new B.
      state = b == "Boundary"[state] ? state + 1 : 0;
    } else if (b == 'S') {
      // An S while collecting restarts the frame; the S stored just above is discarded with the
      // rest.
      collecting = true;
      collected = 0;
      state = 0;
    } else if (b == 'E') {
      bool was = collecting;
      collecting = false;
      state = 0;
      // The E was stored above, so dropping TCP_MARKER_SIZE bytes strips the end marker. With
      // bytes between "Boundary" and E, the frame keeps that many bytes more.
      if (was) out.emplace_back(buffer.begin(), buffer.begin() + long(collected - TCP_MARKER_SIZE));
    }
  }
};

// The JPEG scan rules, one byte at a time.
struct ModelJpeg {
  // after_ff remembers whether the previous byte was FF. A start seeds the buffer with FF D8,
  // since both bytes were seen before collection began.
  Bytes buffer = Bytes(TCP_COLLECT_CAPACITY);
  size_t collected = 0;
  bool collecting = false;
  bool after_ff = false;
  std::vector<Bytes> out;

  void byte(uint8_t b) {
    if (collecting) {
      buffer[collected++] = b;
      // The end test comes before the full test, so a picture that ends exactly at capacity is
      // still delivered.
      if (after_ff && b == 0xD9) {
        collecting = false;
        out.emplace_back(buffer.begin(), buffer.begin() + long(collected));
      } else if (collected == buffer.size()) {
        collecting = false;
      }
    } else if (after_ff && b == 0xD8) {
      buffer[0] = 0xFF;
      buffer[1] = 0xD8;
      collected = 2;
      collecting = true;
    }
    after_ff = b == 0xFF;
  }
};

class RandomStream {
 public:
  // The generator is a seeded std::mt19937, so each seed replays the same stream and the same read
  // sizes.
  explicit RandomStream(uint32_t seed) : rng_(seed) {}

  // Returns a uniform value in 0..n-1; n must not be 0.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  Bytes noise(size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng_());
    return b;
  }
  // Bytes drawn mostly from `letters`, so that partial markers abound.
  Bytes tricky(size_t n, const Bytes& letters) {
    Bytes b(n);
    // One byte in three is random and the rest come from letters.
    for (auto& x : b) x = below(3) == 0 ? uint8_t(rng_()) : letters[below(letters.size())];
    return b;
  }

  Bytes marker_stream(size_t length, bool oversized) {
    const Bytes letters = test_bytes("BoundarySE");
    Bytes out;
    if (oversized) {
      // Content around the largest that fits, in front of a normal frame.
      size_t n = TCP_COLLECT_CAPACITY - TCP_MARKER_SIZE - 2 + below(5);
      out = test_concat({test_bytes("BoundaryS"), noise(n), test_bytes("BoundaryE")});
    }
    // length counts only what follows the oversized frame.
    length += out.size();
    while (out.size() < length) {
      Bytes piece;
      switch (below(6)) {
        // Each draw adds one piece: a whole frame, one in four with its size off by -1, 0 or +1; a
        // marker cut after 1 to 9 letters; "Boundary" with tricky bytes before an S or E; letter
        // soup; noise; or a start marker with noise and no end.
        case 0: {
          FrameSpec f{noise(below(2000)), uint32_t(rng_())};
          if (below(4) == 0) f.size_error = int32_t(below(3)) - 1;
          piece = wire(f);
          break;
        }
        case 1: piece = test_bytes(std::string(below(2) ? "BoundaryS" : "BoundaryE").substr(0, 1 + below(9))); break;
        case 2: piece = test_concat({test_bytes("Boundary"), tricky(below(4), letters), test_bytes(below(2) ? "S" : "E")}); break;
        case 3: piece = tricky(below(64), letters); break;
        case 4: piece = noise(below(3000)); break;
        default: piece = test_concat({test_bytes("BoundaryS"), noise(below(500))}); break;
      }
      out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
  }

  Bytes jpeg_stream(size_t length, bool oversized) {
    const Bytes letters = {0xFF, 0xD8, 0xD9, 0x00};
    Bytes out;
    // FF D8, then cap-5 to cap-3 bytes of 0x11, then FF D9 gives a total from 1 below to 1 above
    // the buffer: the first two sizes fit and the last is dropped.
    if (oversized) out = test_concat({{0xFF, 0xD8}, Bytes(TCP_COLLECT_CAPACITY - 5 + below(3), 0x11), {0xFF, 0xD9}});
    length += out.size();
    while (out.size() < length) {
      Bytes piece;
      switch (below(3)) {
        case 0: piece = test_concat({{0xFF, 0xD8}, noise(below(2000)), {0xFF, 0xD9}}); break;
        case 1: piece = tricky(below(64), letters); break;
        default: piece = noise(below(3000)); break;
      }
      out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
  }

  // Read sizes: many tiny, some page-sized, a few larger than one read.
  std::vector<size_t> reads(size_t total) {
    std::vector<size_t> sizes;
    for (size_t at = 0; at < total;) {
      size_t kind = below(10);
      // Kinds 0-2 read 1 to 16 bytes, kinds 3-7 up to 4096 and kinds 8-9 up to 70000; the last
      // read is clipped to what remains.
      size_t n = 1 + below(kind < 3 ? 16 : kind < 8 ? 4096 : 70000);
      n = std::min(n, total - at);
      sizes.push_back(n);
      at += n;
    }
    return sizes;
  }

 private:
  std::mt19937 rng_;
};

TEST(TcpDifferential, MarkerParserMatchesTheModel) {
  // Seeds 1 to 40 are run, and every tenth stream starts with the oversized frame.
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    RandomStream random(seed);
    Bytes bytes = random.marker_stream(60000, seed % 10 == 0);
    ModelMarker model;
    // The model sees the bytes one at a time; the parser then gets them in random reads drawn from
    // the same generator.
    for (uint8_t b : bytes) model.byte(b);

    TcpMarkerParser parser;
    ASSERT_TRUE(tcp_marker_init(&parser));
    std::vector<Bytes> got;
    size_t at = 0;
    for (size_t n : random.reads(bytes.size())) {
      tcp_marker_feed(&parser, std::span<const uint8_t>(bytes.data() + at, n), record, &got);
      at += n;
    }
    tcp_marker_release(&parser);
    // The model must find frames, or the equality below would prove nothing.
    ASSERT_GT(model.out.size(), 0u);
    EXPECT_TRUE(got == model.out) << got.size() << " frames, model " << model.out.size();
  }
}

TEST(TcpDifferential, JpegScannerMatchesTheModel) {
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    RandomStream random(seed);
    // The same check is made for the JPEG scanner, with its own model and streams built from JPEG
    // markers.
    Bytes bytes = random.jpeg_stream(60000, seed % 10 == 0);
    ModelJpeg model;
    for (uint8_t b : bytes) model.byte(b);

    TcpJpegScanner scanner;
    tcp_jpeg_init(&scanner);
    std::vector<Bytes> got;
    size_t at = 0;
    for (size_t n : random.reads(bytes.size())) {
      tcp_jpeg_feed(&scanner, std::span<const uint8_t>(bytes.data() + at, n), record, &got);
      at += n;
    }
    tcp_jpeg_release(&scanner);
    ASSERT_GT(model.out.size(), 0u);
    EXPECT_TRUE(got == model.out) << got.size() << " pictures, model " << model.out.size();
  }
}

}  // namespace
