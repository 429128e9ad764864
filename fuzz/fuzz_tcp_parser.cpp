// Feeds arbitrary bytes to the TCP framings as the reads of one connection.
// The first byte chooses how: bit 0 probes the framing from the stream's first
// bytes, otherwise bit 1 picks it (1 markers, 0 JPEG scan); the upper six bits
// give the read size (0: everything in one read). The rest is the stream, and
// also goes through parse_frame_header as one frame's content.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame_queue.h"
#include "log.h"
#include "stream_context.h"
#include "tcp_parser.h"
#include "tcp_receiver.h"

namespace {

struct Harness {
  StreamContext ctx;
  TcpStream stream{};
  Harness() {
    // The receiver's log lines are of no interest here.
    log_set_level(LogLevel::off);
    ctx.queue = frame_queue_create();
    tcp_stream_init(&stream, &ctx, tcp_queue_handoff(&ctx));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness h;
  if (size == 0) return 0;
  // Each input starts from empty framings, so that a crash reproduces alone.
  h.stream.marker.collected = 0;
  h.stream.marker.collecting = 0;
  h.stream.marker.state = 0;
  h.stream.jpeg.collected = 0;
  h.stream.jpeg.collecting = 0;
  h.stream.jpeg.after_ff = 0;
  h.stream.probing = 0;
  h.stream.probed = 0;

  uint8_t mode = data[0];
  if (mode & 1) {
    tcp_stream_new_connection(&h.stream);
  } else {
    h.ctx.marker_framing.store((mode >> 1) & 1, std::memory_order_relaxed);
  }
  size_t read_size = (mode >> 2) == 0 ? size : size_t(mode >> 2);
  const uint8_t* stream = data + 1;
  size_t length = size - 1;
  for (size_t at = 0; at < length; at += read_size) {
    // Each read in a buffer of its exact length, so ASan sees any access past it.
    std::vector<uint8_t> read(stream + at, stream + at + std::min(read_size, length - at));
    tcp_stream_feed(&h.stream, read);
  }
  while (frame_queue_has_frame(h.ctx.queue)) stream_frame_free(frame_queue_pop(h.ctx.queue));

  std::vector<uint8_t> content(stream, stream + length);
  TcpFrameHeader header{};
  if (parse_frame_header(content, &header)) {
    // Only bytes behind a picture's end marker inside the payload are cut.
    size_t payload = content.size() - TCP_HEADER_SIZE;
    if (header.trailing < 0 || (header.trailing > 0 && size_t(header.trailing) + 2 > payload)) __builtin_trap();
  }
  return 0;
}
