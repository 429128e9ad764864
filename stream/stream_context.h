// The record of one running preview (owned by its Preview, preview.h), shared
// by both receive threads and the consumer of the frame queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "frame_queue.h"

struct UdpEndpoint;

// Format codes the camera sends with every frame.
inline constexpr int32_t FORMAT_NONE_YET = 1;  // before the first frame completes
inline constexpr int32_t FORMAT_I_FRAME = 3;
inline constexpr int32_t FORMAT_RAW_YUYV = 4;  // 320 x 240 packed YUYV 4:2:2

// The size of the receivers' assembly buffers; no frame is larger.
inline constexpr uint32_t FRAME_BUFFER_SIZE = 1536000;

struct StreamContext {
  StreamContext();
  ~StreamContext();
  StreamContext(const StreamContext&) = delete;
  StreamContext& operator=(const StreamContext&) = delete;

  // The latest completed frame of either transport; each value is written
  // whole by the receiver that completed it, read by anyone.
  std::atomic<int32_t> format{FORMAT_NONE_YET};
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
  std::thread tcp_thread;
  uint32_t tcp_thread_id = 0;
  std::thread udp_thread;
  uint32_t udp_thread_id = 0;
  FrameQueue* queue = nullptr;
  // 1 while the receive threads are to keep running; clearing it stops them.
  std::atomic<uint8_t> running{0};
  // Set by the UDP receive thread; released by Preview::stop after the join.
  UdpEndpoint* udp_endpoint = nullptr;
  // 1: the TCP stream is marker-framed; 0: a plain Motion JPEG byte stream.
  std::atomic<uint8_t> marker_framing{1};
  // The camera's address as the preview started (empty: the default
  // address); the receivers read only this copy.
  char address[32] = {};
  // Readable once a stop is asked for: every wait of the receive threads
  // watches it, so a stop ends them at once.
  int wake_fd = -1;
  // For the link's health: TCP connection attempts, UDP frames dropped
  // incomplete, TCP frames cut off.
  std::atomic<uint32_t> tcp_attempts{0};
  std::atomic<uint64_t> udp_lost{0};
  std::atomic<uint64_t> tcp_lost{0};
  // Monotonic ms (never 0) when the TCP receiver last queued a frame; 0
  // before the first.
  std::atomic<uint32_t> tcp_frame_ms{0};
};

// Sets the context's format, width and height from a completed frame.
inline void stream_context_set_params(StreamContext* ctx, int32_t format, int32_t width, int32_t height) {
  ctx->format.store(format, std::memory_order_relaxed);
  ctx->width.store(width, std::memory_order_relaxed);
  ctx->height.store(height, std::memory_order_relaxed);
}

inline bool stream_context_running(const StreamContext* ctx) {
  return ctx->running.load(std::memory_order_relaxed) == 1;
}

// Copies at most 31 characters of `text` (null: none) as the camera's address.
void stream_context_set_address(StreamContext* ctx, const char* text);

// Sets `running` and starts the receive threads' waits afresh.
void stream_context_begin(StreamContext* ctx);
// Clears `running` and wakes every wait of the receive threads.
void stream_context_end(StreamContext* ctx);

// Waits up to `timeout_ms` (negative: without limit) for `events` on `fd`
// (ignored when negative) while the preview runs: 1 when `fd` is ready (its
// revents in `*revents` when given), 0 when the time ran out, -1 when a stop
// was asked for.
int stream_context_wait(const StreamContext* ctx, int fd, short events, int timeout_ms, short* revents = nullptr);
// The same with the time-out in microseconds.
int stream_context_wait_us(const StreamContext* ctx, int fd, short events, int64_t timeout_us,
                           short* revents = nullptr);
