/*
 * Builds the camera's video datagrams for one frame: a copy of the frame with one byte inverted,
 * cut into payloads of at most 1,390 bytes, each behind a 51-byte header. Multi-byte header fields
 * are little-endian. test_pattern_bytes gives seeded payload bytes for the frames.
 */
#include "udp_packets.h"

#include <algorithm>
#include <cstring>

namespace {

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// Written out independently of the library, as the camera computes it.
uint32_t inverted_position(uint32_t size, uint32_t stamp) {
  uint32_t v = size ^ stamp;
  // The result is always below size, which must not be 0. Size 10 and stamp 12345 give 12339, then
  // 12340, 12350 and 12340, and 12340 % 10 = 0.
  if ((size & 1) == 0) v = v + 1;
  v = v + size;
  v = v ^ size;
  return v % size;
}

}  // namespace

std::vector<std::vector<uint8_t>> udp_packets_for(const std::vector<uint8_t>& frame, const UdpFrameSpec& spec) {
  std::vector<uint8_t> sent = frame;
  if (!sent.empty()) sent[inverted_position(uint32_t(sent.size()), uint32_t(spec.stamp))] ^= 0xFF;
  const size_t per_packet = 1390;
  // A 3,000-byte frame makes three packets of 1,390, 1,390 and 220 bytes; an empty frame makes
  // none.
  size_t count = (sent.size() + per_packet - 1) / per_packet;
  std::vector<std::vector<uint8_t>> packets;
  for (size_t k = 1; k <= count; k++) {
    size_t offset = (k - 1) * per_packet;
    size_t len = std::min(per_packet, sent.size() - offset);
    std::vector<uint8_t> d(51 + len, 0);
    // Bytes 4 to 23 of the header stay zero.
    d[0] = d[1] = 0x99;
    put16(&d[2], 3);
    d[24] = spec.format;
    put32(&d[25], spec.frame_number);
    put32(&d[29], uint32_t(sent.size()));
    // Packet numbers start at 1.
    put16(&d[33], uint16_t(k));
    put16(&d[35], uint16_t(count));
    put16(&d[37], uint16_t(len));
    put32(&d[39], spec.frame_index);
    put16(&d[43], spec.width);
    put16(&d[45], spec.height);
    put32(&d[47], uint32_t(spec.stamp));
    std::memcpy(&d[51], &sent[offset], len);
    packets.push_back(std::move(d));
  }
  return packets;
}

std::vector<uint8_t> test_pattern_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x);
  }
  return bytes;
}
