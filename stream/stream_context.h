// The record of the one running preview, shared by the exported preview
// functions, both receive threads and the consumer of the frame queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "app_queue.h"

struct UdpEndpoint;

// Format codes the camera sends with every frame.
inline constexpr int32_t FORMAT_NONE_YET = 1;  // before the first frame completes
inline constexpr int32_t FORMAT_I_FRAME = 3;
inline constexpr int32_t FORMAT_RAW_YUYV = 4;  // 320 x 240 packed YUYV 4:2:2

// The size of the receivers' assembly buffers; no frame is larger.
inline constexpr uint32_t FRAME_BUFFER_SIZE = 1536000;

struct StreamContext {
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
  // Set by the UDP receive thread; released by RV_StopPreview after the join.
  UdpEndpoint* udp_endpoint = nullptr;
  // 1: the TCP stream is marker-framed; 0: a plain Motion JPEG byte stream.
  std::atomic<uint8_t> marker_framing{1};
};

// The current preview, or null. Written only by the thread that calls the
// exported functions, and only while no receive or consumer thread runs.
extern StreamContext* stream_context;

// Sets the context's format, width and height from a completed frame.
inline void stream_context_set_params(StreamContext* ctx, int32_t format, int32_t width, int32_t height) {
  ctx->format.store(format, std::memory_order_relaxed);
  ctx->width.store(width, std::memory_order_relaxed);
  ctx->height.store(height, std::memory_order_relaxed);
}

inline bool stream_context_running(const StreamContext* ctx) {
  return ctx->running.load(std::memory_order_relaxed) == 1;
}

bool start_preview_threads();
void stop_preview_threads();
