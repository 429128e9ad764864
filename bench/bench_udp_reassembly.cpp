// The UDP reassembly path: datagrams of 1280x720-sized frames in, frames out,
// against one memcpy of the same payload bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "frame_queue.h"
#include "log.h"
#include "platform.h"
#include "stream_context.h"
#include "udp_reassembly.h"
#include "udp_receiver.h"

namespace {

constexpr size_t FRAME_SIZE = 180000;  // a typical 1280x720 JPEG

std::vector<std::vector<uint8_t>> frame_datagrams() {
  std::vector<std::vector<uint8_t>> datagrams;
  uint16_t count = uint16_t((FRAME_SIZE + UDP_PACKET_PAYLOAD - 1) / UDP_PACKET_PAYLOAD);
  for (uint16_t k = 1; k <= count; k++) {
    size_t len = std::min<size_t>(UDP_PACKET_PAYLOAD, FRAME_SIZE - (k - 1) * UDP_PACKET_PAYLOAD);
    std::vector<uint8_t> d(UDP_HEADER_SIZE + len, uint8_t(k));
    platform_put_le16(&d[2], UDP_MSG_VIDEO_DATA);
    d[24] = 2;
    platform_put_le32(&d[29], FRAME_SIZE);
    platform_put_le16(&d[33], k);
    platform_put_le16(&d[35], count);
    platform_put_le16(&d[37], uint16_t(len));
    platform_put_le16(&d[43], 1280);
    platform_put_le16(&d[45], 720);
    datagrams.push_back(std::move(d));
  }
  return datagrams;
}

void udp_reassembly(benchmark::State& state) {
  auto datagrams = frame_datagrams();
  LogLevel saved = log_level();
  log_set_level(LogLevel::off);  // one log line per frame is not what we measure
  StreamContext ctx;
  ctx.queue = frame_queue_create();
  UdpReassembly r{};
  udp_reassembly_init(&r, 0);
  r.sink = udp_queue_sink(&ctx);
  uint32_t frame_number = 1;
  for (auto _ : state) {
    for (auto& d : datagrams) {
      platform_put_le32(&d[25], frame_number);
      udp_reassembly_handle(&r, &ctx, d.data(), d.size(), 0);
    }
    frame_number++;
    StreamFrame* frame = frame_queue_pop(ctx.queue);
    if (frame == nullptr) {
      state.SkipWithError("no frame completed");
      break;
    }
    stream_frame_free(frame);
  }
  udp_reassembly_destroy(&r);
  frame_queue_destroy(ctx.queue);
  log_set_level(saved);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_SIZE));
  state.counters["datagrams/s"] =
      benchmark::Counter(double(datagrams.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(udp_reassembly);

void udp_reassembly_memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(FRAME_SIZE, 1), to(FRAME_SIZE);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), FRAME_SIZE);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_SIZE));
}
BENCHMARK(udp_reassembly_memcpy);

}  // namespace
