// The camera's counters, shared by its threads: each is written by one module
// and read by camsim_stats, so relaxed atomics are all they need.
#pragma once

#include <atomic>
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
  // The index of the frame whose last byte went out latest, by transport.
  std::atomic<uint32_t> udp_last_out{0};
  std::atomic<uint32_t> tcp_last_out{0};
  std::atomic<uint32_t> udp_requesters{0};
  std::atomic<uint32_t> tcp_clients{0};
};

// Adds one to a counter.
inline void camsim_count(std::atomic<uint64_t>& counter, uint64_t n = 1) {
  counter.fetch_add(n, std::memory_order_relaxed);
}
