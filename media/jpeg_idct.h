// jpeg_idct: the inverse DCT of one block to keep x keep samples (keep 1, 2
// or 4), a picture scaled by keep / 8: the keep x keep lowest frequencies of
// the block taken as the whole DCT of a smaller block.
#pragma once

#include <cstdint>

// A component's quantization table for a block of keep x keep, row by row.
struct JpegIdctQuant {
  float q[16];
};

// Fills `quant` from the natural-order table of 64 (quantval[row * 8 + col]).
void jpeg_idct_quant(const uint16_t natural[64], int keep, JpegIdctQuant* quant);

// The samples of `coef` (keep x keep quantized coefficients, row by row, the
// DC first) into `out`, rows `pitch` apart; only the first `width` columns
// and `height` rows (each at most keep) are written.
void jpeg_idct(const int16_t* coef, const JpegIdctQuant& quant, int keep, uint8_t* out, int pitch, int width,
               int height);
