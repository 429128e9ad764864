/*
 * Detects a frame that arrived over both transports. is_copy hashes the frame's bytes and looks
 * for a recent entry of the other transport with the same size, hash and an arrival time within
 * WINDOW_MS; a match is consumed and reported. Otherwise the frame is recorded in its own
 * transport's ring of KEPT entries.
 */
#include "transport_copies.h"

#include <cstring>

#include "frame_queue.h"

namespace {

constexpr uint64_t PRIME1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t PRIME2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t PRIME3 = 0x165667B19E3779F9ull;

inline uint64_t rotl(uint64_t v, int bits) { return (v << bits) | (v >> (64 - bits)); }

inline uint64_t word_at(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;  // the machine's byte order: the hash stays inside this process
}

inline uint64_t lane_round(uint64_t acc, uint64_t word) { return rotl(acc + word * PRIME2, 31) * PRIME1; }

inline uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= PRIME2;
  h ^= h >> 29;
  h *= PRIME3;
  return h ^ (h >> 32);
}

}  // namespace

uint64_t frame_bytes_hash(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  uint64_t lane[4] = {PRIME1 + PRIME2, PRIME2, 0, 0 - PRIME1};
  // Full 32-byte blocks go through the four lanes, 8 bytes each; the 0 to 31 remaining bytes are
  // folded in by the loops below.
  while (n >= 32) {
    for (int k = 0; k < 4; k++) lane[k] = lane_round(lane[k], word_at(p + 8 * k));
    p += 32;
    n -= 32;
  }
  uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
  h += uint64_t(bytes.size());
  while (n >= 8) {
    h = rotl(h ^ lane_round(0, word_at(p)), 27) * PRIME1 + PRIME3;
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    h = rotl(h ^ (uint64_t(*p) * PRIME3), 11) * PRIME1;
    p++;
    n--;
  }
  return mix(h);
}

bool TransportCopies::is_copy(const StreamFrame& frame) {
  // Empty frames are never reported and never recorded.
  if (frame.size == 0 || frame.data == nullptr) return false;
  int own = frame.transport == FRAME_FROM_TCP ? 1 : 0;
  uint64_t hash = frame_bytes_hash(std::span<const uint8_t>(frame.data, frame.size));
  for (Recent& seen : recent_[1 - own]) {
    // The two transports' threads stamp their frames, so a copy may even
    // carry the earlier time.
    int32_t apart = int32_t(frame.arrival_ms - seen.arrival_ms);
    if (seen.size == frame.size && seen.hash == hash && uint32_t(apart < 0 ? -int64_t(apart) : apart) <= WINDOW_MS) {
      seen.size = 0;  // paired: the next copy needs a picture of its own
      return true;
    }
  }
  // The counter runs on, so the modulo overwrites the oldest entry once KEPT are held.
  recent_[own][next_[own]++ % KEPT] = Recent{hash, frame.size, frame.arrival_ms};
  return false;
}
