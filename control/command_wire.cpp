/*
 * Builds command requests and reads the replies. A request is the request magic, then the sequence
 * as a 32-bit little-endian value at offset 6, the code at 10, the payload length at 12, and the
 * payload after COMMAND_HEADER_SIZE. A reply counts when it starts with the reply magic and
 * carries the code.
 */
#include "command_wire.h"

#include <algorithm>
#include <cstring>

#include "platform.h"

namespace {

constexpr char REQUEST_MAGIC[6] = {'S', 'E', 'T', 'C', 'M', 'D'};
constexpr char REPLY_MAGIC[6] = {'R', 'E', 'T', 'C', 'M', 'D'};

}  // namespace

size_t command_build_request(uint8_t* out, uint32_t sequence, uint16_t code, const uint8_t* payload, size_t n) {
  // An oversized payload gives length 0 and writes nothing.
  if (n > COMMAND_PAYLOAD_MAX) return 0;
  // The whole buffer is zeroed, so every byte past the returned length is 0.
  std::memset(out, 0, COMMAND_REQUEST_MAX);
  std::memcpy(out, REQUEST_MAGIC, sizeof REQUEST_MAGIC);
  platform_put_le32(out + 6, sequence);
  platform_put_le16(out + 10, code);
  platform_put_le16(out + 12, uint16_t(n));
  if (n > 0) std::memcpy(out + COMMAND_HEADER_SIZE, payload, n);
  return COMMAND_HEADER_SIZE + n;
}

void command_resolution_payload(int32_t width, int32_t height, uint8_t out[COMMAND_RESOLUTION_PAYLOAD]) {
  // Only the low 16 bits of each are kept: width 1920 is written as 0x0780.
  platform_put_le16(out, uint16_t(uint32_t(width) & 0xFFFF));
  platform_put_le16(out + 2, uint16_t(uint32_t(height) & 0xFFFF));
  out[4] = COMMAND_RESOLUTION_FPS;
}

bool command_reply_matches(const uint8_t* reply, size_t length, uint16_t code) {
  return length >= COMMAND_REPLY_CODE_AT + 2 && std::memcmp(reply, REPLY_MAGIC, sizeof REPLY_MAGIC) == 0 &&
         platform_le16(reply + COMMAND_REPLY_CODE_AT) == code;
}

int command_parse_resolutions(const uint8_t* reply, size_t length, ResolutionList* out) {
  *out = ResolutionList{};
  uint8_t area[COMMAND_LIST_AREA] = {};
  if (length > COMMAND_REPLY_PAYLOAD_AT) {
    size_t announced = platform_le16(reply + COMMAND_REPLY_LENGTH_AT);
    // The copy is bounded by the announced length, the bytes actually read and the area. Whatever
    // was not copied stays zero, so a short reply yields 0 entries.
    size_t copied = std::min({announced, length - COMMAND_REPLY_PAYLOAD_AT, sizeof area});
    std::memcpy(area, reply + COMMAND_REPLY_PAYLOAD_AT, copied);
  }
  // The first byte is the entry count, capped at COMMAND_LIST_MAX.
  int count = std::min<int>(area[0], COMMAND_LIST_MAX);
  if (count == 0) return 0;
  out->count = uint8_t(count);
  for (int k = 0; k < count; k++) {
    // Each entry holds a 16-bit width, a 16-bit height and one fps byte. Entry k starts at area +
    // 1 + k × COMMAND_LIST_ENTRY_SIZE.
    const uint8_t* entry = area + 1 + COMMAND_LIST_ENTRY_SIZE * size_t(k);
    out->entries[k].width = platform_le16(entry);
    out->entries[k].height = platform_le16(entry + 2);
    out->entries[k].fps = entry[4];
  }
  return count;
}
