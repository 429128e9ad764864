// jpeg_idct: the inverse DCT of one block to keep x keep samples (keep 1, 2
// or 4), a picture scaled by keep / 8, in libjpeg's own arithmetic for
// reduced output (its "islow" fixed point, 13 fraction bits): each sample is
// the one libjpeg-turbo's scaled decode gives, the mean of the 8 / keep x
// 8 / keep samples of the full transform it stands for. That takes more than
// the keep x keep lowest frequencies: a 4 x 4 output reads rows and columns
// 0-3 and 5-7 of the block, a 2 x 2 output rows and columns 0, 1, 3, 5 and 7.
#pragma once

#include <cstddef>
#include <cstdint>

// How many of a block's rows (and columns) of coefficients an output of
// keep x keep reads; a block is held as side x side coefficients, row by row
// (at keep 4 the whole 8 x 8, whose row and column 4 are not read and may
// hold anything).
constexpr int jpeg_idct_side(int keep) { return keep == 4 ? 8 : keep == 2 ? 5 : 1; }

// Where row (or column) `index` (0-7) of a block's coefficients goes in a
// block of jpeg_idct_side(keep), or -1 when the output does not read it.
constexpr int jpeg_idct_place(int keep, int index) {
  if (keep == 4) return index == 4 ? -1 : index;
  if (keep == 2) return index == 0 ? 0 : index == 1 ? 1 : index == 3 ? 2 : index == 5 ? 3 : index == 7 ? 4 : -1;
  return index == 0 ? 0 : -1;
}

// A component's quantization table laid out as its blocks are.
struct JpegIdctQuant {
  int16_t q[64];
};

// Fills `quant` from the natural-order table of 64 (quantval[row * 8 + col]).
void jpeg_idct_quant(const uint16_t natural[64], int keep, JpegIdctQuant* quant);

// The samples of `coef` (side x side quantized coefficients, row by row, the
// DC first) into `out`, rows `pitch` apart; only the first `width` columns
// and `height` rows (each at most keep) are written.
void jpeg_idct(const int16_t* coef, const JpegIdctQuant& quant, int keep, uint8_t* out, int pitch, int width,
               int height);

// The same for `count` whole blocks (keep x keep samples each) side by side:
// block n's coefficients at coef + n * coef_step, its samples at
// out + n * out_step.
void jpeg_idct_row(const int16_t* coef, size_t coef_step, int count, const JpegIdctQuant& quant, int keep,
                   uint8_t* out, int out_step, int pitch);
