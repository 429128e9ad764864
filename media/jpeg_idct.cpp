#include "jpeg_idct.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The 4-point transform that takes the 4 lowest of 8 frequencies:
// x[i] = sum over u of c(u) cos((2i + 1) u pi / 8) / 2 * f[u], c(0) = 1 / sqrt 2,
// as even and odd halves. Applied both ways it gives a block's mean as DC / 8,
// as the full 8 x 8 transform does.
constexpr float A = 0.35355339f;   // cos(pi/4) / 2
constexpr float B1 = 0.46193977f;  // cos(pi/8) / 2
constexpr float B3 = 0.19134172f;  // cos(3 pi/8) / 2

inline uint8_t to_sample(float value) {
  value += 128.5f;
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return uint8_t(value);
}

void store(const float* samples, int keep, uint8_t* out, int pitch, int width, int height) {
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) out[y * pitch + x] = to_sample(samples[y * keep + x]);
  }
}

// Scalar, where SSE2 is missing: the same transform on one row or column.
template <int STEP>
void butterfly4(const float* f, float* x) {
  float e0 = A * (f[0] + f[2 * STEP]), e1 = A * (f[0] - f[2 * STEP]);
  float o0 = B1 * f[STEP] + B3 * f[3 * STEP], o1 = B3 * f[STEP] - B1 * f[3 * STEP];
  x[0] = e0 + o0;
  x[STEP] = e1 + o1;
  x[2 * STEP] = e1 - o1;
  x[3 * STEP] = e0 - o0;
}

[[maybe_unused]] void idct4(const int16_t* coef, const JpegIdctQuant& quant, uint8_t* out, int pitch, int width,
                            int height) {
  float f[16], t[16], samples[16];
  for (int i = 0; i < 16; i++) f[i] = coef[i] * quant.q[i];
  for (int u = 0; u < 4; u++) butterfly4<4>(f + u, t + u);        // down each column
  for (int y = 0; y < 4; y++) butterfly4<1>(t + 4 * y, samples + 4 * y);  // then across each row
  store(samples, 4, out, pitch, width, height);
}

#if defined(__SSE2__)
// The 4-point transform of four vectors at once.
inline void butterfly4(__m128 f0, __m128 f1, __m128 f2, __m128 f3, __m128* x0, __m128* x1, __m128* x2, __m128* x3) {
  const __m128 a = _mm_set1_ps(A), b1 = _mm_set1_ps(B1), b3 = _mm_set1_ps(B3);
  __m128 e0 = _mm_mul_ps(a, _mm_add_ps(f0, f2)), e1 = _mm_mul_ps(a, _mm_sub_ps(f0, f2));
  __m128 o0 = _mm_add_ps(_mm_mul_ps(b1, f1), _mm_mul_ps(b3, f3));
  __m128 o1 = _mm_sub_ps(_mm_mul_ps(b3, f1), _mm_mul_ps(b1, f3));
  *x0 = _mm_add_ps(e0, o0);
  *x1 = _mm_add_ps(e1, o1);
  *x2 = _mm_sub_ps(e1, o1);
  *x3 = _mm_sub_ps(e0, o0);
}

void idct4_sse2(const int16_t* coef, const JpegIdctQuant& quant, uint8_t* out, int pitch, int width, int height) {
  __m128i rows01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef));
  __m128i rows23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8));
  // int16 to float: each value into the top half of an int32, shifted down.
  __m128 r0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(rows01, rows01), 16));
  __m128 r1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(rows01, rows01), 16));
  __m128 r2 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(rows23, rows23), 16));
  __m128 r3 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(rows23, rows23), 16));
  r0 = _mm_mul_ps(r0, _mm_loadu_ps(quant.q));
  r1 = _mm_mul_ps(r1, _mm_loadu_ps(quant.q + 4));
  r2 = _mm_mul_ps(r2, _mm_loadu_ps(quant.q + 8));
  r3 = _mm_mul_ps(r3, _mm_loadu_ps(quant.q + 12));
  // Down the columns (rows of coefficients combined), then across.
  __m128 t0, t1, t2, t3;
  butterfly4(r0, r1, r2, r3, &t0, &t1, &t2, &t3);
  _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
  __m128 c0, c1, c2, c3;
  butterfly4(t0, t1, t2, t3, &c0, &c1, &c2, &c3);
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
  const __m128 bias = _mm_set1_ps(128.0f);
  // Rounded to the nearest, saturated to 0-255 by the packs.
  __m128i y01 = _mm_packs_epi32(_mm_cvtps_epi32(_mm_add_ps(c0, bias)), _mm_cvtps_epi32(_mm_add_ps(c1, bias)));
  __m128i y23 = _mm_packs_epi32(_mm_cvtps_epi32(_mm_add_ps(c2, bias)), _mm_cvtps_epi32(_mm_add_ps(c3, bias)));
  __m128i bytes = _mm_packus_epi16(y01, y23);
  alignas(16) uint8_t samples[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(samples), bytes);
  if (width == 4) {
    for (int y = 0; y < height; y++) std::memcpy(out + y * pitch, samples + y * 4, 4);
  } else {
    for (int y = 0; y < height; y++) std::memcpy(out + y * pitch, samples + y * 4, size_t(width));
  }
}
#endif

void idct2(const int16_t* coef, const JpegIdctQuant& quant, uint8_t* out, int pitch, int width, int height) {
  // The 2-point transform: cos(pi/4) / 2 times +-1.
  const float h = A;
  float f0 = coef[0] * quant.q[0], f1 = coef[1] * quant.q[1], f2 = coef[2] * quant.q[2], f3 = coef[3] * quant.q[3];
  float r0a = h * (f0 + f1), r0b = h * (f0 - f1), r1a = h * (f2 + f3), r1b = h * (f2 - f3);
  float samples[4] = {h * (r0a + r1a), h * (r0b + r1b), h * (r0a - r1a), h * (r0b - r1b)};
  store(samples, 2, out, pitch, width, height);
}

}  // namespace

void jpeg_idct_quant(const uint16_t natural[64], int keep, JpegIdctQuant* quant) {
  std::memset(quant, 0, sizeof *quant);
  for (int row = 0; row < keep; row++) {
    for (int col = 0; col < keep; col++) quant->q[row * keep + col] = float(natural[row * 8 + col]);
  }
}

void jpeg_idct(const int16_t* coef, const JpegIdctQuant& quant, int keep, uint8_t* out, int pitch, int width,
               int height) {
  if (keep == 1) {
    if (width > 0 && height > 0) out[0] = to_sample(coef[0] * quant.q[0] / 8.0f);
    return;
  }
  if (keep == 2) {
    idct2(coef, quant, out, pitch, width, height);
    return;
  }
  // A block of DC alone (common in smooth parts) is one value.
  uint64_t words[4];
  std::memcpy(words, coef, sizeof words);
  if ((words[0] & ~uint64_t(0xFFFF)) == 0 && (words[1] | words[2] | words[3]) == 0) {
    uint8_t value = to_sample(coef[0] * quant.q[0] / 8.0f);
    for (int y = 0; y < height; y++) std::memset(out + y * pitch, value, size_t(width));
    return;
  }
#if defined(__SSE2__)
  idct4_sse2(coef, quant, out, pitch, width, height);
#else
  idct4(coef, quant, out, pitch, width, height);
#endif
}
