// The camera's counters, shared by its threads: each is written by one module
// and read by camsim_stats, so relaxed atomics are all they need.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

struct CamsimCounters {
  std::atomic<uint64_t> frames_made{0};
  std::atomic<uint64_t> udp_requests{0};
  std::atomic<uint64_t> udp_stops{0};
  std::atomic<uint64_t> udp_frames{0};
  std::atomic<uint64_t> udp_packets{0};
  std::atomic<uint64_t> udp_garbage{0};
  std::atomic<uint64_t> udp_skipped{0};
  std::atomic<uint64_t> tcp_connections{0};
  std::atomic<uint64_t> tcp_frames{0};
  std::atomic<uint64_t> tcp_drops{0};
  std::atomic<uint64_t> tcp_skipped{0};
  // By transport, the frame whose last byte went out latest: see
  // camsim_mark_out.
  std::atomic<uint64_t> udp_last_out{0};
  std::atomic<uint64_t> tcp_last_out{0};
  std::atomic<uint32_t> udp_requesters{0};
  std::atomic<uint32_t> tcp_clients{0};
};

// Notes that the last byte of frame `index` went out now: the index in the
// high 32 bits, the steady clock's microseconds (their low 32 bits) in the
// low ones, so that a reader gets both from one load.
inline void camsim_mark_out(std::atomic<uint64_t>& mark, uint32_t index) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now().time_since_epoch()).count();
  mark.store(uint64_t(index) << 32 | uint32_t(us), std::memory_order_relaxed);
}

// Adds one to a counter.
inline void camsim_count(std::atomic<uint64_t>& counter, uint64_t n = 1) {
  counter.fetch_add(n, std::memory_order_relaxed);
}
