#include "camsim_mjpeg.h"

namespace {

constexpr uint8_t MARK = 0xFF;
constexpr uint8_t SOI = 0xD8;
constexpr uint8_t EOI = 0xD9;
constexpr uint8_t SOS = 0xDA;

bool is_rst(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// The end (one past FF D9) of the picture whose FF D8 is at `start`, or 0 when
// its structure breaks off before an end marker.
size_t picture_end(const uint8_t* data, size_t size, size_t start) {
  size_t at = start + 2;
  while (at + 1 < size) {
    if (data[at] != MARK) return 0;
    while (at + 1 < size && data[at + 1] == MARK) at++;  // fill bytes
    if (at + 1 >= size) return 0;
    uint8_t marker = data[at + 1];
    if (marker == EOI) return at + 2;
    if (marker == SOI || marker == 0x00) return 0;
    if (is_rst(marker) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (at + 3 >= size) return 0;
    size_t length = (size_t(data[at + 2]) << 8) | data[at + 3];
    if (length < 2 || length > size - (at + 2)) return 0;
    at += 2 + length;
    if (marker != SOS) continue;
    // Entropy-coded data: runs until a marker other than a stuffed FF 00 or a
    // restart marker.
    while (at + 1 < size && !(data[at] == MARK && data[at + 1] != 0x00 && !is_rst(data[at + 1]) &&
                              data[at + 1] != MARK)) {
      at++;
    }
  }
  return 0;
}

}  // namespace

std::vector<CamsimSpan> camsim_mjpeg_split(const uint8_t* data, size_t size) {
  std::vector<CamsimSpan> pictures;
  size_t at = 0;
  while (at + 1 < size) {
    if (data[at] != MARK || data[at + 1] != SOI) {
      at++;
      continue;
    }
    size_t end = picture_end(data, size, at);
    if (end == 0) {
      at += 2;
      continue;
    }
    pictures.push_back(CamsimSpan{at, end - at});
    at = end;
  }
  return pictures;
}
