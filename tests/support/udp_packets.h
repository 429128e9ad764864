// Builds the camera's UDP video datagrams for a frame, as the camera sends
// them: cut into 1,390-byte packets, one byte inverted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct UdpFrameSpec {
  uint32_t frame_number = 1;
  uint8_t format = 2;
  uint32_t frame_index = 0;
  uint16_t width = 640;
  uint16_t height = 480;
  int32_t stamp = 12345;
};

// The datagrams of `frame`, packet 1 first.
std::vector<std::vector<uint8_t>> udp_packets_for(const std::vector<uint8_t>& frame, const UdpFrameSpec& spec);

// `n` bytes of a recognisable pattern that depends on `seed`.
std::vector<uint8_t> test_pattern_bytes(size_t n, uint32_t seed);
