#include "jpeg_entropy.h"

#include <cstring>

#include "jpeg_idct.h"

namespace {

// The natural (row-major) place of each coefficient in the order it is coded.
constexpr uint8_t ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// By coded order: where a coefficient goes in a block as jpeg_idct holds
// it for an output of keep x keep, or -1 for one that is dropped.
struct KeepIndex {
  int8_t at[64];
  constexpr explicit KeepIndex(int keep) : at{} {
    const int side = jpeg_idct_side(keep);
    for (int k = 0; k < 64; k++) {
      int row = jpeg_idct_place(keep, ZIGZAG[k] / 8), col = jpeg_idct_place(keep, ZIGZAG[k] % 8);
      at[k] = int8_t(row >= 0 && col >= 0 ? row * side + col : -1);
    }
  }
};
constexpr KeepIndex KEEP2(2);

// At keep 4 each kept coefficient is at its natural place.
constexpr bool keep4_is_natural() {
  KeepIndex keep4(4);
  for (int k = 0; k < 64; k++) {
    if (keep4.at[k] >= 0 && keep4.at[k] != ZIGZAG[k]) return false;
  }
  return jpeg_idct_side(4) == 8;
}
static_assert(keep4_is_natural());

}  // namespace

size_t jpeg_unstuff(const uint8_t* data, size_t size, std::vector<uint8_t>* out, uint8_t* marker) {
  *marker = 0;
  out->resize(size + JPEG_UNSTUFF_PADDING);
  uint8_t* to = out->data();
  size_t length = 0, i = 0;
  while (i < size) {
    const void* ff = std::memchr(data + i, 0xFF, size - i);
    size_t run = ff != nullptr ? size_t(static_cast<const uint8_t*>(ff) - (data + i)) : size - i;
    std::memcpy(to + length, data + i, run);
    length += run;
    i += run;
    if (ff == nullptr || i + 1 >= size) break;  // a lone FF at the very end is dropped
    uint8_t next = data[i + 1];
    if (next == 0x00) {  // a stuffed FF
      to[length++] = 0xFF;
      i += 2;
    } else if (next == 0xFF) {  // a fill byte before a marker
      i += 1;
    } else {
      *marker = next;
      break;
    }
  }
  std::memset(to + length, 0, JPEG_UNSTUFF_PADDING);
  out->resize(length + JPEG_UNSTUFF_PADDING);
  return length;
}

bool JpegHuffman::build(const uint8_t counts[17], const uint8_t* symbols, bool dc) {
  std::memset(fast, 0, sizeof fast);
  std::memset(values, 0, sizeof values);
  int total = 0;
  for (int len = 1; len <= 16; len++) total += counts[len];
  if (total > 256) return false;
  std::memcpy(values, symbols, size_t(total));
  for (int i = 0; dc && i < total; i++) {
    if (values[i] > 15) return false;
  }
  int32_t code = 0;
  int index = 0;
  for (int len = 1; len <= 16; len++) {
    int n = counts[len];
    valoffset[len] = index - code;
    for (int i = 0; i < n; i++, code++, index++) {
      if (code >= (int32_t(1) << len)) return false;
      if (len <= LOOKAHEAD) {
        int shift = LOOKAHEAD - len;
        for (int fill = 0; fill < (1 << shift); fill++) {
          fast[(code << shift) | fill] = uint16_t(len << 8 | values[index]);
        }
      }
    }
    maxcode[len] = n > 0 ? code - 1 : -1;
    if (code >= (int32_t(1) << len)) return false;  // no code may be all ones
    code <<= 1;
  }
  maxcode[0] = -1;
  maxcode[17] = INT32_MAX;
  valoffset[0] = 0;

  for (int bits = 0; bits < (1 << LOOKAHEAD); bits++) {
    fast_whole[bits] = 0;
    int len = fast[bits] >> 8, symbol = fast[bits] & 0xFF;
    int run = symbol >> 4, size = symbol & 15;
    if (len == 0) continue;
    if (dc) {
      run = 0;
      size = symbol;
    }
    if (size == 0 && dc) {  // no difference
      fast_whole[bits] = int32_t(len);
      continue;
    }
    if (size == 0) {  // sixteen zeros, or (any other run) a block's end
      fast_whole[bits] = int32_t((run == 15 ? 15 : 63) << 8 | len);
      continue;
    }
    if (len + size > LOOKAHEAD) continue;
    int value = (bits >> (LOOKAHEAD - len - size)) & ((1 << size) - 1);
    if (value < (1 << (size - 1))) value -= (1 << size) - 1;
    fast_whole[bits] = int32_t(uint32_t(value) << 16 | uint32_t(run) << 8 | uint32_t(len + size));
  }
  return true;
}

bool JpegBitReader::read_mcu(const JpegMcuLayout& layout, int32_t dc_pred[3], int16_t* out) {
  switch (layout.keep) {
    case 1: return read_mcu_keep<1>(layout, dc_pred, out);
    case 2: return read_mcu_keep<2>(layout, dc_pred, out);
    default: return read_mcu_keep<4>(layout, dc_pred, out);
  }
}

namespace {

// The reader's state in locals while an MCU is read, so that it stays in
// registers: stores of coefficients and loads of data bytes do not force
// it back to memory.
struct Bits {
  const uint8_t* data;
  size_t load_limit;  // loads of 8 bytes from here on would pass the padding
  size_t next;
  uint64_t acc;
  int count;

  // Loads 8 bytes and keeps the whole ones that fit: afterwards 56 to 63
  // bits are held. The bytes of a partial fit are loaded again next time;
  // past the padding only zeros follow, and acc's low bits are zero.
  __attribute__((always_inline)) void refill() {
    if (next <= load_limit) {
      uint64_t word;
      std::memcpy(&word, data + next, 8);
      acc |= __builtin_bswap64(word) >> count;
    }
    next += size_t(63 - count) >> 3;
    count |= 56;
  }
  __attribute__((always_inline)) void skip(int n) {
    acc <<= n;
    count -= n;
  }
  __attribute__((always_inline)) int decode(const JpegHuffman& table) {
    uint16_t entry = table.fast[acc >> (64 - JpegHuffman::LOOKAHEAD)];
    if (entry != 0) {
      skip(entry >> 8);
      return entry & 0xFF;
    }
    for (int len = JpegHuffman::LOOKAHEAD + 1; len <= 16; len++) {
      int32_t code = int32_t(acc >> (64 - len));
      if (code <= table.maxcode[len]) {
        int32_t index = code + table.valoffset[len];
        if (index < 0 || index > 255) return -1;
        skip(len);
        return table.values[index];
      }
    }
    return -1;
  }
  __attribute__((always_inline)) int32_t receive_extend(int size) {
    int32_t value = int32_t(acc >> (64 - size));
    skip(size);
    return value < (int32_t(1) << (size - 1)) ? value - (int32_t(1) << size) + 1 : value;
  }
};

}  // namespace

JpegBitReader::JpegBitReader(const uint8_t* data, size_t size, uint64_t start_bit) : data_(data), size_(size) {
  Bits r{data, size + JPEG_UNSTUFF_PADDING - 8, size_t(start_bit / 8), 0, 0};
  r.refill();
  r.skip(int(start_bit % 8));
  next_ = r.next;
  acc_ = r.acc;
  bits_ = r.count;
}

template <int KEEP>
bool JpegBitReader::read_mcu_keep(const JpegMcuLayout& layout, int32_t dc_pred[3], int16_t* out) {
  Bits r{data_, size_ + JPEG_UNSTUFF_PADDING - 8, next_, acc_, bits_};
  bool ok = true;
  constexpr int COEFS = jpeg_idct_side(KEEP) * jpeg_idct_side(KEEP);
  // The whole MCU cleared at once: a store of one block at a time costs
  // more than its coefficients' reading where the compiler clears it with
  // a string instruction.
  std::memset(out, 0, sizeof(int16_t) * COEFS * size_t(layout.blocks));
  for (int b = 0; ok && b < layout.blocks; b++) {
    int16_t* block = out + b * COEFS;
    // A coefficient into its place; at keep 4 those dropped go to row or
    // column 4, which are not read, so that no test is made.
    auto store = [&](int k, int32_t value) {
      if constexpr (KEEP == 4) {
        block[ZIGZAG[k]] = int16_t(value);
      } else if constexpr (KEEP == 2) {
        int at = KEEP2.at[k];
        if (at >= 0) block[at] = int16_t(value);
      }
    };
    // Each code and its value take at most 16 + 15 bits.
    if (r.count < 32) r.refill();
    const JpegHuffman& dc = *layout.dc[b];
    int32_t diff = dc.fast_whole[r.acc >> (64 - JpegHuffman::LOOKAHEAD)];
    if (int n = diff & 0xFF; n != 0) {
      r.skip(n);
      diff >>= 16;
    } else {
      int size = r.decode(dc);
      if (size < 0 || size > 15) {
        ok = false;
        break;
      }
      diff = size != 0 ? r.receive_extend(size) : 0;
    }
    int32_t& pred = dc_pred[layout.component[b]];
    pred = int32_t(uint32_t(pred) + uint32_t(diff));
    block[0] = int16_t(pred);
    const JpegHuffman& ac = *layout.ac[b];
    // k: where the next coefficient may be, 1 to 63.
    for (int k = 1;;) {
      // A short code and its value take at most LOOKAHEAD bits; others are
      // read below, with bits for the longest.
      if (r.count < JpegHuffman::LOOKAHEAD) r.refill();
      int32_t whole = ac.fast_whole[r.acc >> (64 - JpegHuffman::LOOKAHEAD)];
      if (int n = whole & 0xFF; n != 0) {
        r.skip(n);
        int at = k + ((whole >> 8) & 0xFF);
        int32_t value = whole >> 16;
        if (at >= 63) {
          // The last place; a block's end or sixteen zeros that pass it end
          // the block too, a coefficient past it is an error.
          if (at == 63) {
            store(63, value);
          } else if (value != 0) {
            ok = false;
          }
          break;
        }
        store(at, value);
        k = at + 1;
        continue;
      }
      if (r.count < 32) r.refill();
      int symbol = r.decode(ac);
      if (symbol < 0) {
        ok = false;
        break;
      }
      int run = symbol >> 4, size = symbol & 15;
      if (size == 0) {
        if (run != 15) break;  // the end of the block
        k += 16;               // sixteen zeros
        if (k > 63) break;
        continue;
      }
      int at = k + run;
      if (at > 63) {
        ok = false;
        break;
      }
      store(at, r.receive_extend(size));
      if (at == 63) break;
      k = at + 1;
    }
  }
  next_ = r.next;
  acc_ = r.acc;
  bits_ = r.count;
  return ok;
}
