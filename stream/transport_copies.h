// transport_copies: tells a stream's pictures from the copies the camera
// sends of them on its second transport.
//
// The camera sends every picture over UDP and over TCP. Each transport
// numbers its frames its own way, so a frame number says nothing across
// transports: a frame is a copy only when its bytes are those of a frame
// that came on the other transport a moment before (the same length and the
// same 64-bit hash of every byte) and that no other frame was paired with
// yet. Each frame pairs with at most one copy, so a still scene whose
// pictures are byte for byte the same keeps one picture per send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct StreamFrame;

// A 64-bit hash of every byte (four independent lanes of 8-byte words,
// then the tail), fast enough for every frame of a 1080p stream.
uint64_t frame_bytes_hash(std::span<const uint8_t> bytes);

class TransportCopies {
 public:
  // Two copies of one picture arrive within this many milliseconds of each
  // other.
  static constexpr uint32_t WINDOW_MS = 500;

  // True when `frame` is the other transport's copy of a picture seen
  // before; otherwise it is remembered as a picture. Frames without bytes
  // are never copies.
  bool is_copy(const StreamFrame& frame);

 private:
  // The recent pictures of each transport that no copy has been paired with.
  static constexpr size_t KEPT = 16;
  struct Recent {
    uint64_t hash;
    uint32_t size;  // 0: a free place
    uint32_t arrival_ms;
  };
  Recent recent_[2][KEPT] = {};
  uint32_t next_[2] = {0, 0};
};
