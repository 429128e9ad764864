/*
 * Draws packet send orders and garbage datagrams from the caller's seeded Mersenne Twister, so one
 * seed and one sequence of calls give the same faults. Every helper takes the generator by
 * reference and advances it, so adding, removing or reordering a draw shifts every later fault of
 * the run. Each garbage kind except plain random bytes starts from plausible_header, a well-formed
 * video header. It then spoils one field before camsim_wire_udp_header writes the header into the
 * caller's buffer.
 */
#include "camsim_faults.h"

#include <algorithm>

#include "camsim_wire.h"
#include "platform.h"

namespace {

// The kind is drawn uniformly from 0 to GARBAGE_KINDS - 1, so GARBAGE_KINDS must stay last, and a
// new kind added before it gets an equal share.
enum GarbageKind : uint32_t {
  GARBAGE_RANDOM,
  GARBAGE_SHORT,
  GARBAGE_INDEX_ZERO,
  GARBAGE_INDEX_HIGH,
  GARBAGE_LENGTH_PAST_END,
  GARBAGE_BAD_SIZE,
  GARBAGE_KINDS,
};

void fill_random(CamsimRng& rng, uint8_t* out, size_t length) {
  for (size_t i = 0; i < length; i++) out[i] = static_cast<uint8_t>(rng());
}

// A video header with plausible fields for a frame of random size; the caller
// then spoils one of them.
CamsimUdpHeader plausible_header(CamsimRng& rng, uint32_t frame_number) {
  CamsimUdpHeader header{};
  header.format = 2;
  header.frame_number = frame_number;
  header.frame_size = camsim_random(rng, 1, CAMSIM_UDP_MAX_FRAME);
  header.packet_count = static_cast<uint16_t>(camsim_wire_udp_packet_count(header.frame_size));
  header.packet = static_cast<uint16_t>(camsim_random(rng, 1, header.packet_count));
  header.payload_length = static_cast<uint16_t>(camsim_random(rng, 0, CAMSIM_UDP_PAYLOAD_SIZE));
  header.frame_index = rng();
  header.width = 640;
  header.height = 480;
  header.stamp = static_cast<int32_t>(rng());
  return header;
}

}  // namespace

bool camsim_chance(CamsimRng& rng, double pct) {
  // Returning before any draw means a disabled fault leaves the generator, and so every later
  // draw, unchanged. The draw lies in [0, 100), so a pct of 100 or more is always true.
  if (pct <= 0) return false;
  return std::uniform_real_distribution<double>(0.0, 100.0)(rng) < pct;
}

uint32_t camsim_random(CamsimRng& rng, uint32_t low, uint32_t high) {
  return std::uniform_int_distribution<uint32_t>(low, high)(rng);
}

void camsim_faults_order(CamsimRng& rng, uint32_t count, double reorder_pct, double shuffle_pct,
                         std::vector<uint16_t>* order) {
  order->resize(count);
  for (uint32_t i = 0; i < count; i++) (*order)[i] = static_cast<uint16_t>(i + 1);
  if (camsim_chance(rng, shuffle_pct)) {
    std::shuffle(order->begin(), order->end(), rng);
    return;
  }
  // Each swap skips the next position, so swaps never chain: with count 4 and swaps taken at i = 0
  // and i = 2 the order is 2 1 4 3.
  for (uint32_t i = 0; i + 1 < count; i++) {
    if (camsim_chance(rng, reorder_pct)) {
      std::swap((*order)[i], (*order)[i + 1]);
      i++;  // a packet moves by one place at most
    }
  }
}

size_t camsim_faults_garbage(CamsimRng& rng, uint32_t frame_number, uint8_t* out) {
  uint32_t kind = camsim_random(rng, 0, GARBAGE_KINDS - 1);
  if (kind == GARBAGE_RANDOM) {
    size_t length = camsim_random(rng, 1, CAMSIM_GARBAGE_MAX);
    fill_random(rng, out, length);
    // Flipping the top bit of the low byte of the little-endian type at offset 2 makes it differ
    // from CAMSIM_TYPE_VIDEO. Lengths under 4 hold no whole type field.
    if (length >= 4 && platform_le16(out + 2) == CAMSIM_TYPE_VIDEO) out[2] ^= 0x80;
    return length;
  }
  if (kind == GARBAGE_SHORT) {
    // The whole header is written below, but the returned length ends between 4 bytes and one byte
    // short of CAMSIM_UDP_HEADER_SIZE, so only a truncated header goes out.
    size_t length = camsim_random(rng, 4, CAMSIM_UDP_HEADER_SIZE - 1);
    camsim_wire_udp_header(plausible_header(rng, frame_number), out);
    return length;
  }

  CamsimUdpHeader header = plausible_header(rng, frame_number);
  // The number of random bytes actually appended after the header. Only GARBAGE_LENGTH_PAST_END
  // makes it differ from the declared payload_length.
  size_t payload = header.payload_length;
  switch (kind) {
    case GARBAGE_INDEX_ZERO:
      header.packet = 0;
      break;
    case GARBAGE_INDEX_HIGH:
      header.packet = static_cast<uint16_t>(camsim_random(rng, CAMSIM_UDP_MAX_PACKETS + 1, 65535));
      break;
    case GARBAGE_LENGTH_PAST_END:
      header.payload_length = static_cast<uint16_t>(camsim_random(rng, 1, 65535));
      // The bytes present are drawn below the declared length and capped at
      // CAMSIM_UDP_PAYLOAD_SIZE, so the declared length always exceeds them: a declared 10 gives 0
      // to 9 bytes.
      payload = camsim_random(rng, 0, std::min<uint32_t>(header.payload_length - 1, CAMSIM_UDP_PAYLOAD_SIZE));
      break;
    default:  // GARBAGE_BAD_SIZE
      header.frame_number = frame_number + camsim_random(rng, 1, 1000);
      // Adding up to 1000 can wrap past UINT32_MAX; a wrapped 0 is replaced by 1.
      if (header.frame_number == 0) header.frame_number = 1;
      header.frame_size = camsim_chance(rng, 50) ? 0 : camsim_random(rng, CAMSIM_UDP_AREA_SIZE + 1, UINT32_MAX);
      header.packet_count = static_cast<uint16_t>(camsim_random(rng, 0, 2000));
      header.packet = static_cast<uint16_t>(camsim_random(rng, 1, CAMSIM_UDP_MAX_PACKETS));
      break;
  }
  camsim_wire_udp_header(header, out);
  fill_random(rng, out + CAMSIM_UDP_HEADER_SIZE, payload);
  return CAMSIM_UDP_HEADER_SIZE + payload;
}
