// Fuzz inputs that stand for a sequence (frames, datagrams) are cut into
// pieces at each occurrence of a 4-byte separator, so that one run can carry
// state from piece to piece.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Calls `piece(bytes, length)` for each piece in turn, cut to at most `max`
// bytes, in a block of its exact length so that ASan sees any read past it.
template <typename Piece>
void fuzz_for_each_piece(const uint8_t* data, size_t size, const uint8_t (&separator)[4], size_t max, Piece&& piece) {
  size_t start = 0;
  while (start <= size) {
    const auto* hit = static_cast<const uint8_t*>(memmem(data + start, size - start, separator, sizeof separator));
    size_t end = hit != nullptr ? size_t(hit - data) : size;
    size_t length = std::min(end - start, max);
    std::unique_ptr<uint8_t[]> block(new uint8_t[length > 0 ? length : 1]);
    if (length > 0) std::memcpy(block.get(), data + start, length);
    piece(block.get(), length);
    start = end + sizeof separator;
  }
}
