#include "jpeg_idct.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Fixed point with 13 fraction bits; the first pass keeps 2 more bits of
// its result than a sample has.
constexpr int CONST_BITS = 13;
constexpr int PASS1_BITS = 2;

constexpr int64_t fix(double x) { return int64_t(x * (1 << CONST_BITS) + 0.5); }

// The 8-to-4 step: the four means of two adjacent outputs of the 8-point
// transform, from inputs 0, 1, 2, 3, 5, 6 and 7.
constexpr int64_t C4_EVEN2 = fix(1.847759065), C4_EVEN6 = fix(0.765366865);
constexpr int64_t C4_A7 = fix(0.211164243), C4_A5 = fix(1.451774981), C4_A3 = fix(2.172734803),
                  C4_A1 = fix(1.061594337);
constexpr int64_t C4_B7 = fix(0.509795579), C4_B5 = fix(0.601344887), C4_B3 = fix(0.899976223),
                  C4_B1 = fix(2.562915447);
// The 8-to-2 step: the two means of four outputs, from inputs 0, 1, 3, 5, 7.
constexpr int64_t C2_7 = fix(0.720959822), C2_5 = fix(0.850430095), C2_3 = fix(1.272758580), C2_1 = fix(3.624509785);

constexpr int64_t descale(int64_t x, int n) { return (x + (int64_t(1) << (n - 1))) >> n; }

// A value of the second pass to a sample, as libjpeg's table does it: the
// value taken modulo 1024 into -512 to 511, then clamped around 128.
inline uint8_t to_sample(int64_t value) {
  int v = int((uint32_t(value) + 512) & 1023) - 512 + 128;
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One 8-to-4 step on x[0], x[step], ... x[7 * step] into out[0..3], each
// shifted down by `shift` bits.
template <typename T>
inline void step4(const T* x, int step, int shift, int64_t out[4]) {
  int64_t even = int64_t(x[0]) * (int64_t(1) << (CONST_BITS + 1));
  int64_t t2 = int64_t(x[2 * step]) * C4_EVEN2 - int64_t(x[6 * step]) * C4_EVEN6;
  int64_t a = even + t2, b = even - t2;
  int64_t z7 = x[7 * step], z5 = x[5 * step], z3 = x[3 * step], z1 = x[step];
  int64_t p = -z7 * C4_A7 + z5 * C4_A5 - z3 * C4_A3 + z1 * C4_A1;
  int64_t q = -z7 * C4_B7 - z5 * C4_B5 + z3 * C4_B3 + z1 * C4_B1;
  out[0] = descale(a + q, shift);
  out[1] = descale(b + p, shift);
  out[2] = descale(b - p, shift);
  out[3] = descale(a - q, shift);
}

[[maybe_unused]] void idct4(const int16_t* coef, const JpegIdctQuant& quant, uint8_t* out, int pitch, int width,
                            int height) {
  // Down each column but the unused fifth, into 4 rows of 8.
  int32_t work[4 * 8] = {};
  for (int col = 0; col < 8; col++) {
    if (col == 4) continue;
    const int16_t* c = coef + col;
    const int16_t* q = quant.q + col;
    if ((c[8] | c[16] | c[24] | c[40] | c[48] | c[56]) == 0) {
      int32_t dc = int32_t(int64_t(c[0]) * q[0] * (1 << PASS1_BITS));
      for (int row = 0; row < 4; row++) work[row * 8 + col] = dc;
      continue;
    }
    int32_t x[8];
    for (int row = 0; row < 8; row++) x[row] = int32_t(c[row * 8]) * q[row * 8];
    int64_t r[4];
    step4(x, 1, CONST_BITS - PASS1_BITS + 1, r);
    for (int row = 0; row < 4; row++) work[row * 8 + col] = int32_t(r[row]);
  }
  // Then across each of the 4 rows.
  for (int y = 0; y < height; y++) {
    const int32_t* w = work + y * 8;
    uint8_t* to = out + y * pitch;
    if ((w[1] | w[2] | w[3] | w[5] | w[6] | w[7]) == 0) {
      std::memset(to, to_sample(descale(w[0], PASS1_BITS + 3)), size_t(width));
      continue;
    }
    int64_t r[4];
    step4(w, 1, CONST_BITS + PASS1_BITS + 3 + 1, r);
    for (int x = 0; x < width; x++) to[x] = to_sample(r[x]);
  }
}

#if defined(__SSE2__)
// The same with 16-bit products summed in pairs (pmaddwd), as libjpeg-turbo's
// SSE2 code does it: the dequantized coefficients and the first pass's
// results are held in 16 bits, the sums in 32, which real pictures never
// exceed; the samples are clamped to 0-255. Integer sums do not depend on
// their order, so the samples are the ones above.

// Two 16-bit constants, the first for the lower lane of each pair.
inline __m128i pair(int64_t first, int64_t second) {
  return _mm_set1_epi32(int32_t(uint32_t(uint16_t(first)) | uint32_t(uint16_t(second)) << 16));
}

inline __m128i descale_epi32(__m128i x, int n) {
  return _mm_srai_epi32(_mm_add_epi32(x, _mm_set1_epi32(1 << (n - 1))), n);
}

// One 8-to-4 step on four sets of inputs at once, each in a 32-bit lane:
// `dc` holds input 0 in its upper 16 bits, the others hold pairs of 16-bit
// inputs (2, 6), (7, 5) and (3, 1).
struct Four {
  __m128i v[4];
};
__attribute__((always_inline)) inline Four step4_sse2(__m128i dc, __m128i z26, __m128i z75, __m128i z31, int shift) {
  const __m128i k_even = pair(C4_EVEN2, -C4_EVEN6), k_p75 = pair(-C4_A7, C4_A5), k_p31 = pair(-C4_A3, C4_A1),
                k_q75 = pair(-C4_B7, -C4_B5), k_q31 = pair(C4_B3, C4_B1);
  __m128i even = _mm_srai_epi32(dc, 16 - (CONST_BITS + 1));
  __m128i t2 = _mm_madd_epi16(z26, k_even);
  __m128i a = _mm_add_epi32(even, t2), b = _mm_sub_epi32(even, t2);
  __m128i p = _mm_add_epi32(_mm_madd_epi16(z75, k_p75), _mm_madd_epi16(z31, k_p31));
  __m128i q = _mm_add_epi32(_mm_madd_epi16(z75, k_q75), _mm_madd_epi16(z31, k_q31));
  return {{descale_epi32(_mm_add_epi32(a, q), shift), descale_epi32(_mm_add_epi32(b, p), shift),
           descale_epi32(_mm_sub_epi32(b, p), shift), descale_epi32(_mm_sub_epi32(a, q), shift)}};
}

__attribute__((always_inline)) inline void idct4_sse2(const int16_t* coef, const JpegIdctQuant& quant, uint8_t* out,
                                                      int pitch, int width, int height) {
  // A block of DC alone (common in smooth parts) is one value, the one both
  // passes' shortcuts for rows and columns without AC give. Row and column
  // 4 are not read: they may hold anything.
  auto load = [&](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + r * 8)); };
  __m128i rows = _mm_or_si128(_mm_or_si128(load(1), load(2)), _mm_or_si128(load(3), load(5)));
  rows = _mm_or_si128(rows, _mm_or_si128(load(6), load(7)));
  __m128i any = _mm_or_si128(_mm_and_si128(load(0), _mm_setr_epi16(0, -1, -1, -1, 0, -1, -1, -1)),
                             _mm_and_si128(rows, _mm_setr_epi16(-1, -1, -1, -1, 0, -1, -1, -1)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) {
    uint8_t value = to_sample(descale(int64_t(int32_t(int64_t(coef[0]) * quant.q[0] * (1 << PASS1_BITS))), PASS1_BITS + 3));
    if (width == 4) {
      const uint32_t four = value * 0x01010101u;
      for (int y = 0; y < height; y++) std::memcpy(out + y * pitch, &four, 4);
    } else {
      for (int y = 0; y < height; y++) std::memset(out + y * pitch, value, size_t(width));
    }
    return;
  }
  auto row = [&](int r) {
    return _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + r * 8)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant.q + r * 8)));
  };
  const __m128i r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3), r5 = row(5), r6 = row(6), r7 = row(7);
  // Down the 8 columns at once, 4 in each half.
  const __m128i zero = _mm_setzero_si128();
  const Four lo = step4_sse2(_mm_unpacklo_epi16(zero, r0), _mm_unpacklo_epi16(r2, r6), _mm_unpacklo_epi16(r7, r5),
                             _mm_unpacklo_epi16(r3, r1), CONST_BITS - PASS1_BITS + 1);
  const Four hi = step4_sse2(_mm_unpackhi_epi16(zero, r0), _mm_unpackhi_epi16(r2, r6), _mm_unpackhi_epi16(r7, r5),
                             _mm_unpackhi_epi16(r3, r1), CONST_BITS - PASS1_BITS + 1);
  const __m128i work[4] = {_mm_packs_epi32(lo.v[0], hi.v[0]), _mm_packs_epi32(lo.v[1], hi.v[1]),
                           _mm_packs_epi32(lo.v[2], hi.v[2]), _mm_packs_epi32(lo.v[3], hi.v[3])};
  // Across each row: the 4 x 8 results turned so that each vector holds
  // columns of the 4 rows, then the same step for the 4 rows at once.
  const __m128i ab_lo = _mm_unpacklo_epi16(work[0], work[1]), ab_hi = _mm_unpackhi_epi16(work[0], work[1]);
  const __m128i cd_lo = _mm_unpacklo_epi16(work[2], work[3]), cd_hi = _mm_unpackhi_epi16(work[2], work[3]);
  const __m128i c01 = _mm_unpacklo_epi32(ab_lo, cd_lo), c23 = _mm_unpackhi_epi32(ab_lo, cd_lo);
  const __m128i c45 = _mm_unpacklo_epi32(ab_hi, cd_hi), c67 = _mm_unpackhi_epi32(ab_hi, cd_hi);
  const Four cols = step4_sse2(_mm_unpacklo_epi16(zero, c01), _mm_unpacklo_epi16(c23, c67),
                               _mm_unpackhi_epi16(c67, c45), _mm_unpackhi_epi16(c23, c01),
                               CONST_BITS + PASS1_BITS + 3 + 1);
  // The 4 x 4 samples, turned back into rows; the results are within
  // +-4096, so 128 is added after they are taken to 16 bits.
  const __m128i c0c1 = _mm_packs_epi32(cols.v[0], cols.v[1]), c2c3 = _mm_packs_epi32(cols.v[2], cols.v[3]);
  const __m128i c02 = _mm_unpacklo_epi16(c0c1, c2c3), c13 = _mm_unpackhi_epi16(c0c1, c2c3);
  const __m128i centre = _mm_set1_epi16(128);
  __m128i bytes = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi16(c02, c13), centre),
                                   _mm_add_epi16(_mm_unpackhi_epi16(c02, c13), centre));
  if (width == 4 && height == 4) {
    auto store = [&](int y, __m128i four) {
      uint32_t value = uint32_t(_mm_cvtsi128_si32(four));
      std::memcpy(out + y * pitch, &value, 4);
    };
    store(0, bytes);
    store(1, _mm_srli_si128(bytes, 4));
    store(2, _mm_srli_si128(bytes, 8));
    store(3, _mm_srli_si128(bytes, 12));
    return;
  }
  alignas(16) uint8_t samples[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(samples), bytes);
  for (int y = 0; y < height; y++) std::memcpy(out + y * pitch, samples + y * 4, size_t(width));
}
#endif

// One 8-to-2 step on the inputs 0, 1, 3, 5 and 7, held at x[0] to x[4 * step].
template <typename T>
inline void step2(const T* x, int step, int shift, int64_t out[2]) {
  int64_t even = int64_t(x[0]) * (int64_t(1) << (CONST_BITS + 2));
  int64_t odd = -int64_t(x[4 * step]) * C2_7 + int64_t(x[3 * step]) * C2_5 - int64_t(x[2 * step]) * C2_3 +
                int64_t(x[step]) * C2_1;
  out[0] = descale(even + odd, shift);
  out[1] = descale(even - odd, shift);
}

__attribute__((noinline)) void idct2(const int16_t* coef, const JpegIdctQuant& quant, uint8_t* out, int pitch, int width, int height) {
  // Down each of the 5 columns read, into 2 rows of 5.
  int32_t work[2 * 5];
  for (int col = 0; col < 5; col++) {
    const int16_t* c = coef + col;
    const int16_t* q = quant.q + col;
    if ((c[5] | c[10] | c[15] | c[20]) == 0) {
      work[col] = work[5 + col] = int32_t(int64_t(c[0]) * q[0] * (1 << PASS1_BITS));
      continue;
    }
    int32_t x[5];
    for (int row = 0; row < 5; row++) x[row] = int32_t(c[row * 5]) * q[row * 5];
    int64_t r[2];
    step2(x, 1, CONST_BITS - PASS1_BITS + 2, r);
    work[col] = int32_t(r[0]);
    work[5 + col] = int32_t(r[1]);
  }
  for (int y = 0; y < height; y++) {
    const int32_t* w = work + y * 5;
    int64_t r[2];
    step2(w, 1, CONST_BITS + PASS1_BITS + 3 + 2, r);
    for (int x = 0; x < width; x++) out[y * pitch + x] = to_sample(r[x]);
  }
}

}  // namespace

void jpeg_idct_quant(const uint16_t natural[64], int keep, JpegIdctQuant* quant) {
  std::memset(quant, 0, sizeof *quant);
  const int side = jpeg_idct_side(keep);
  for (int row = 0; row < 8; row++) {
    for (int col = 0; col < 8; col++) {
      int r = jpeg_idct_place(keep, row), c = jpeg_idct_place(keep, col);
      // libjpeg holds the table in 16-bit multipliers.
      if (r >= 0 && c >= 0) quant->q[r * side + c] = int16_t(natural[row * 8 + col]);
    }
  }
}

void jpeg_idct_row(const int16_t* coef, size_t coef_step, int count, const JpegIdctQuant& quant, int keep,
                   uint8_t* out, int out_step, int pitch) {
  if (keep != 4) {
    for (int n = 0; n < count; n++) jpeg_idct(coef + n * coef_step, quant, keep, out + n * out_step, pitch, keep, keep);
    return;
  }
  for (int n = 0; n < count; n++) {
#if defined(__SSE2__)
    idct4_sse2(coef + n * coef_step, quant, out + n * out_step, pitch, 4, 4);
#else
    idct4(coef + n * coef_step, quant, out + n * out_step, pitch, 4, 4);
#endif
  }
}

void jpeg_idct(const int16_t* coef, const JpegIdctQuant& quant, int keep, uint8_t* out, int pitch, int width,
               int height) {
  if (width <= 0 || height <= 0) return;
  if (keep == 1) {
    out[0] = to_sample(descale(int64_t(int32_t(coef[0]) * quant.q[0]), 3));
  } else if (keep == 2) {
    idct2(coef, quant, out, pitch, width, height);
  } else {
#if defined(__SSE2__)
    idct4_sse2(coef, quant, out, pitch, width, height);
#else
    idct4(coef, quant, out, pitch, width, height);
#endif
  }
}
