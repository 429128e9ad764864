// The TCP marker framing: a stream of 200 KB JPEG-like frames, fed in reads of
// 32 KB through the parser into a queue, against one memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "frame_queue.h"
#include "log.h"
#include "platform.h"
#include "stream_context.h"
#include "tcp_parser.h"
#include "tcp_receiver.h"

namespace {

constexpr size_t PAYLOAD_SIZE = 200000;
constexpr uint32_t FRAMES = 16;

// Frames as the camera sends them: markers, header, random picture bytes.
std::vector<uint8_t> tcp_frames() {
  std::mt19937 rng(7);
  std::vector<uint8_t> out;
  for (uint32_t index = 0; index < FRAMES; index++) {
    std::vector<uint8_t> frame(TCP_MARKER_SIZE + TCP_HEADER_SIZE + PAYLOAD_SIZE + TCP_MARKER_SIZE);
    std::memcpy(frame.data(), "BoundaryS", TCP_MARKER_SIZE);
    uint8_t* header = frame.data() + TCP_MARKER_SIZE;
    header[2] = 2;
    platform_put_le32(header + 4, PAYLOAD_SIZE);
    platform_put_le32(header + 12, index);
    platform_put_le32(header + 24, 1280);
    platform_put_le32(header + 28, 720);
    uint8_t* payload = header + TCP_HEADER_SIZE;
    for (size_t i = 0; i < PAYLOAD_SIZE; i++) payload[i] = uint8_t(rng());
    payload[0] = 0xFF;
    payload[1] = 0xD8;
    payload[PAYLOAD_SIZE - 2] = 0xFF;
    payload[PAYLOAD_SIZE - 1] = 0xD9;
    std::memcpy(payload + PAYLOAD_SIZE, "BoundaryE", TCP_MARKER_SIZE);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

void tcp_parser(benchmark::State& state) {
  auto bytes = tcp_frames();
  LogLevel saved = log_level();
  log_set_level(LogLevel::off);  // the frame-rate line is not what we measure
  StreamContext ctx;
  ctx.queue = frame_queue_create();
  TcpStream stream{};
  tcp_stream_init(&stream, &ctx, tcp_queue_handoff(&ctx));
  for (auto _ : state) {
    for (size_t at = 0; at < bytes.size(); at += TCP_CHUNK_SIZE) {
      size_t n = std::min(TCP_CHUNK_SIZE, bytes.size() - at);
      tcp_stream_feed(&stream, std::span<const uint8_t>(bytes.data() + at, n));
    }
  }
  // The trimming keeps the newest 8; the last of them is the last frame sent.
  uint16_t queued = frame_queue_count(ctx.queue);
  tcp_stream_release(&stream);
  frame_queue_destroy(ctx.queue);
  log_set_level(saved);
  if (queued != 8) state.SkipWithError("frames did not reach the queue");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["frames/s"] = benchmark::Counter(double(FRAMES) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(tcp_parser);

void tcp_parser_memcpy(benchmark::State& state) {
  auto from = tcp_frames();
  std::vector<uint8_t> to(from.size(), 1);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}
BENCHMARK(tcp_parser_memcpy);

}  // namespace
