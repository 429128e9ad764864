/*
 * Writes and checks the bytes exchanged on the camera's ports. A UDP datagram is a 51-byte header
 * plus a frame slice of up to 1390 bytes. One byte of the whole frame, at a position computed from
 * size and stamp, is inverted, so it falls in exactly one packet. A TCP frame is appended as start
 * marker, header, payload with its middle byte inverted, and end marker. Incoming requests are
 * recognised by the two magic bytes and the type.
 */
#include "camsim_wire.h"

#include <algorithm>
#include <cstring>

#include "platform.h"

namespace {

constexpr uint8_t MAGIC = 0x99;
constexpr char START_MARKER[] = "BoundaryS";
constexpr char END_MARKER[] = "BoundaryE";

}  // namespace

void camsim_wire_udp_header(const CamsimUdpHeader& header, uint8_t* out) {
  // Bytes 4 to 23 stay zero; the last field ends exactly at byte 51.
  std::memset(out, 0, CAMSIM_UDP_HEADER_SIZE);
  out[0] = MAGIC;
  out[1] = MAGIC;
  platform_put_le16(out + 2, CAMSIM_TYPE_VIDEO);
  out[24] = header.format;
  platform_put_le32(out + 25, header.frame_number);
  platform_put_le32(out + 29, header.frame_size);
  platform_put_le16(out + 33, header.packet);
  platform_put_le16(out + 35, header.packet_count);
  platform_put_le16(out + 37, header.payload_length);
  platform_put_le32(out + 39, header.frame_index);
  platform_put_le16(out + 43, header.width);
  platform_put_le16(out + 45, header.height);
  platform_put_le32(out + 47, static_cast<uint32_t>(header.stamp));
}

// Callers must pass size > 0, because of the final modulo. Example with size 10 and stamp 3: 10^3
// = 9, plus 1 gives 10 (size is even), plus 10 gives 20, and 20^10 = 30, so the position is 30 %
// 10 = 0.
uint32_t camsim_wire_udp_inverted(uint32_t size, int32_t stamp) {
  uint32_t v = size ^ static_cast<uint32_t>(stamp);
  if (size % 2 == 0) v += 1;
  v += size;
  v ^= size;
  return v % size;
}

// Rounds up: 2780 bytes give 2 packets, 2781 give 3, and 0 gives 0.
uint32_t camsim_wire_udp_packet_count(uint32_t size) {
  return uint32_t((size_t(size) + CAMSIM_UDP_PAYLOAD_SIZE - 1) / CAMSIM_UDP_PAYLOAD_SIZE);
}

size_t camsim_wire_udp_datagram(CamsimUdpHeader header, const uint8_t* frame, uint32_t size, uint8_t* out) {
  // Packets count from 1, so packet 2 starts at offset 1390.
  size_t offset = size_t(header.packet - 1) * CAMSIM_UDP_PAYLOAD_SIZE;
  // A packet number past the frame's end yields a header-only datagram.
  size_t length = offset < size ? std::min(CAMSIM_UDP_PAYLOAD_SIZE, size - offset) : 0;
  header.frame_size = size;
  header.packet_count = static_cast<uint16_t>(camsim_wire_udp_packet_count(size));
  header.payload_length = static_cast<uint16_t>(length);
  camsim_wire_udp_header(header, out);
  uint8_t* payload = out + CAMSIM_UDP_HEADER_SIZE;
  if (length > 0) std::memcpy(payload, frame + offset, length);
  size_t inverted = camsim_wire_udp_inverted(size, header.stamp);
  // The position is in whole-frame terms; in a 3000-byte frame, position 2000 lies in packet 2 at
  // payload byte 610. Both duplicated copies carry the flip.
  if (inverted >= offset && inverted < offset + length) payload[inverted - offset] ^= 0xFF;
  return CAMSIM_UDP_HEADER_SIZE + length;
}

bool camsim_wire_is_type(const uint8_t* data, size_t length, uint16_t type) {
  return length >= 4 && data[0] == MAGIC && data[1] == MAGIC && platform_le16(data + 2) == type;
}

// Appends after whatever `out` already holds, so several frames can be queued in one buffer.
void camsim_wire_tcp_frame(const CamsimTcpHeader& header, const uint8_t* frame, size_t size,
                           const uint8_t* trailing, size_t trailing_count, std::vector<uint8_t>* out) {
  size_t payload_size = size + trailing_count;
  size_t start = out->size();
  out->resize(start + CAMSIM_TCP_MARKER_SIZE + CAMSIM_TCP_HEADER_SIZE + payload_size + CAMSIM_TCP_MARKER_SIZE);
  uint8_t* at = out->data() + start;
  std::memcpy(at, START_MARKER, CAMSIM_TCP_MARKER_SIZE);
  at += CAMSIM_TCP_MARKER_SIZE;

  std::memset(at, 0, CAMSIM_TCP_HEADER_SIZE);
  at[1] = 0;  // stream type: video
  at[2] = header.format;
  // The length field includes the trailing bytes.
  platform_put_le32(at + 4, static_cast<uint32_t>(payload_size));
  platform_put_le32(at + 8, header.stamp);
  platform_put_le32(at + 12, header.frame_index);
  platform_put_le32(at + 24, header.width);
  platform_put_le32(at + 28, header.height);
  at += CAMSIM_TCP_HEADER_SIZE;

  if (size > 0) std::memcpy(at, frame, size);
  if (trailing_count > 0) std::memcpy(at + size, trailing, trailing_count);
  // A 15-byte payload has byte 7 inverted; an empty payload has nothing inverted.
  if (payload_size > 0) at[payload_size / 2] ^= 0xFF;
  at += payload_size;
  std::memcpy(at, END_MARKER, CAMSIM_TCP_MARKER_SIZE);
}
