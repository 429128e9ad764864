// jpeg_entropy: the Huffman-coded data of one baseline JPEG scan, read
// block by block into quantized DCT coefficients.
//
// The reader works on the scan's data with the stuffed zero bytes taken out
// (jpeg_unstuff), so that a place in it is a plain bit count: two readers
// that stand on the same bit at the start of a block group (an MCU) read the
// same from there on. jpeg_split uses that to start a second reader in the
// middle of a picture.
//
// Only the coefficients an output of keep x keep samples per block needs are
// kept (keep 1, 2 or 4), laid out as jpeg_idct reads them; the rest are read
// and dropped (at keep 4 they go to row and column 4 of the block, which
// jpeg_idct does not read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes of a scan from `data` up to its first marker, stuffed zeros
// (the 00 after each FF) and fill bytes removed, into `out`, followed by
// JPEG_UNSTUFF_PADDING zero bytes. Returns how many bytes are data. What
// ends the data, in *marker: the marker's code (D9 for the picture's end,
// D0-D7 for a restart), or 0 when the bytes ran out before any marker.
constexpr size_t JPEG_UNSTUFF_PADDING = 16;
size_t jpeg_unstuff(const uint8_t* data, size_t size, std::vector<uint8_t>* out, uint8_t* marker);

// A Huffman table ready for decoding.
struct JpegHuffman {
  static constexpr int LOOKAHEAD = 10;
  // By the next LOOKAHEAD bits: (code length << 8) | symbol, or 0 when the
  // code is longer.
  uint16_t fast[1 << LOOKAHEAD];
  // By the next LOOKAHEAD bits, what a code and its value bits say when
  // both fit: (value << 16) | (zeros before it << 8) | bits taken, the
  // value a DC difference (no zeros) or an AC coefficient. For AC, a
  // block's end is a value of 0 after 63 zeros, sixteen zeros one of 0
  // after 15 (a zero stored where one already is). 0 for anything else,
  // which is read the long way.
  int32_t fast_whole[1 << LOOKAHEAD];
  int32_t maxcode[18];    // by length: the largest code, -1 when none
  int32_t valoffset[17];  // by length: index of its first symbol in `values`, minus its first code
  uint8_t values[256];

  // From the counts of codes of each length (counts[1..16]; counts[0] is not
  // read) and the symbols in code order, for DC differences (`dc`) or AC
  // coefficients. False when that is no prefix code (too many codes of a
  // length, or more than 256 symbols), or when a DC table has a symbol above
  // 15, a difference of more bits than 8-bit samples have (libjpeg refuses
  // such a table too).
  bool build(const uint8_t counts[17], const uint8_t* symbols, bool dc);
};

// How the blocks of one MCU are read: per block, its component's tables.
struct JpegMcuLayout {
  static constexpr int MAX_BLOCKS = 10;
  int blocks = 0;
  int keep = 4;                       // 1, 2 or 4
  uint8_t component[MAX_BLOCKS] = {};  // 0 to 2, an index into the DC predictors
  const JpegHuffman* dc[MAX_BLOCKS] = {};
  const JpegHuffman* ac[MAX_BLOCKS] = {};
};

// A reader of unstuffed scan data. The data must be followed by
// JPEG_UNSTUFF_PADDING readable bytes; reading past its end reads zeros and
// is reported by overrun().
class JpegBitReader {
 public:
  JpegBitReader(const uint8_t* data, size_t size, uint64_t start_bit);

  // The bit the next read starts at, counted from the data's start.
  uint64_t position() const { return uint64_t(next_) * 8 - uint64_t(bits_); }
  // True once a read went past the data's end.
  bool overrun() const { return position() > uint64_t(size_) * 8; }

  // Reads one MCU: each block's coefficients for jpeg_idct, zeros included,
  // block after block into `out`, the DC coefficient as the predictor of
  // its component plus the coded difference (dc_pred updated). False on a
  // code no table holds or a block of more than 64 coefficients.
  bool read_mcu(const JpegMcuLayout& layout, int32_t dc_pred[3], int16_t* out);

 private:
  template <int KEEP>
  bool read_mcu_keep(const JpegMcuLayout& layout, int32_t dc_pred[3], int16_t* out);

  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;   // the next byte to load
  uint64_t acc_ = 0;  // bits not yet read, the next one at the top
  int bits_ = 0;      // how many of acc_'s bits are data
};
