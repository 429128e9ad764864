// The bytes on the wire: video datagrams for UDP port 8030 and marker-framed
// frames for TCP port 7060, each with the one byte a receiver flips back.
// Multi-byte fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint16_t CAMSIM_UDP_PORT = 8030;
inline constexpr uint16_t CAMSIM_TCP_PORT = 7060;

// Datagrams a receiver sends: 99 99, the type, 20 zero bytes.
inline constexpr uint16_t CAMSIM_TYPE_REQUEST = 1;
inline constexpr uint16_t CAMSIM_TYPE_STOP = 2;
inline constexpr uint16_t CAMSIM_TYPE_VIDEO = 3;

inline constexpr size_t CAMSIM_UDP_HEADER_SIZE = 51;
inline constexpr size_t CAMSIM_UDP_PAYLOAD_SIZE = 1390;
inline constexpr size_t CAMSIM_UDP_MAX_PACKETS = 1024;
inline constexpr size_t CAMSIM_UDP_MAX_FRAME = CAMSIM_UDP_PAYLOAD_SIZE * CAMSIM_UDP_MAX_PACKETS;
inline constexpr size_t CAMSIM_UDP_DATAGRAM_SIZE = CAMSIM_UDP_HEADER_SIZE + CAMSIM_UDP_PAYLOAD_SIZE;
// A receiver reads at most this much of a datagram; no datagram is longer.
inline constexpr size_t CAMSIM_UDP_READ_SIZE = 1590;
// The largest frame size a receiver's assembly area takes.
inline constexpr size_t CAMSIM_UDP_AREA_SIZE = 1534964;

inline constexpr size_t CAMSIM_TCP_HEADER_SIZE = 32;
inline constexpr size_t CAMSIM_TCP_MARKER_SIZE = 9;
// A receiver collects header, payload and end marker in 1,536,000 bytes.
inline constexpr size_t CAMSIM_TCP_MAX_PAYLOAD = 1536000 - CAMSIM_TCP_HEADER_SIZE - CAMSIM_TCP_MARKER_SIZE;
inline constexpr size_t CAMSIM_TCP_MAX_TRAILING = 14;

// The fields of a video datagram's header after the message type.
struct CamsimUdpHeader {
  uint8_t format;
  uint32_t frame_number;  // never 0, grows from frame to frame
  uint32_t frame_size;
  uint16_t packet;        // from 1
  uint16_t packet_count;
  uint16_t payload_length;
  uint32_t frame_index;
  uint16_t width;
  uint16_t height;
  int32_t stamp;
};

// Writes the 51-byte header: 99 99, type 3, 20 zero bytes, then the fields.
void camsim_wire_udp_header(const CamsimUdpHeader& header, uint8_t* out);

// The position of the inverted byte in a frame of `size` (> 0) bytes sent
// with `stamp`, in unsigned 32-bit arithmetic: v = size ^ stamp, plus 1 when
// size is even, plus size, then ^ size; the position is v % size.
uint32_t camsim_wire_udp_inverted(uint32_t size, int32_t stamp);

// The number of packets a frame of `size` bytes is cut into.
uint32_t camsim_wire_udp_packet_count(uint32_t size);

// Writes the datagram for packet `header.packet` of `frame` into `out`
// (CAMSIM_UDP_DATAGRAM_SIZE bytes): fills in frame size, packet count and
// payload length, copies the packet's part of the frame and inverts the byte
// at the inverted position if it falls in this part. Returns the length.
size_t camsim_wire_udp_datagram(CamsimUdpHeader header, const uint8_t* frame, uint32_t size, uint8_t* out);

// Whether a datagram's first four bytes are 99 99 and the message type `type`.
bool camsim_wire_is_type(const uint8_t* data, size_t length, uint16_t type);

struct CamsimTcpHeader {
  uint8_t format;
  uint32_t frame_index;
  uint32_t width;
  uint32_t height;
  uint32_t stamp;  // in the bytes a receiver doesn't examine
};

// Appends a frame to `out`: "BoundaryS", the 32-byte header, the payload (the
// frame, then `trailing`) with its byte at payload size / 2 inverted, and
// "BoundaryE".
void camsim_wire_tcp_frame(const CamsimTcpHeader& header, const uint8_t* frame, size_t size,
                           const uint8_t* trailing, size_t trailing_count, std::vector<uint8_t>* out);
