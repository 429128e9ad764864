#include "jpeg_idct.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

typedef float f4 __attribute__((vector_size(16)));
typedef int32_t i4 __attribute__((vector_size(16)));

// The 1-D kernel of an n-point inverse DCT that takes the n lowest of 8
// frequencies: k[x][u] = c(u) cos((2x + 1) u pi / 2n) / 2, c(0) = 1 / sqrt 2.
// Applied both ways it gives a block's mean as DC / 8, as the full 8 x 8
// transform does.
struct Kernel {
  float k[4][4];
  f4 by_u[4];  // by_u[u][x] = k[x][u]
  explicit Kernel(int n) : k{}, by_u{} {
    const double pi = std::acos(-1.0);
    for (int x = 0; x < n; x++) {
      for (int u = 0; u < n; u++) {
        double c = u == 0 ? std::sqrt(0.5) : 1.0;
        k[x][u] = float(c * std::cos((2 * x + 1) * u * pi / (2 * n)) / 2);
        by_u[u][x] = k[x][u];
      }
    }
  }
};

const Kernel& kernel4() {
  static const Kernel kernel(4);
  return kernel;
}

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

[[maybe_unused]] void idct4(const int16_t* coef, const JpegIdctQuant& quant, uint8_t* out, int pitch, int width, int height) {
  const Kernel& kn = kernel4();
  // Rows of coefficients, dequantized, then transformed along each row.
  f4 rows[4];
  for (int v = 0; v < 4; v++) {
    const int16_t* c = coef + v * 4;
    f4 f = {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
    f *= f4{quant.q[v * 4], quant.q[v * 4 + 1], quant.q[v * 4 + 2], quant.q[v * 4 + 3]};
    rows[v] = f[0] * kn.by_u[0] + f[1] * kn.by_u[1] + f[2] * kn.by_u[2] + f[3] * kn.by_u[3];
  }
  // Then down each column: sample row y = sum over v of k[y][v] * rows[v].
  f4 result[4];
  for (int y = 0; y < 4; y++) {
    result[y] = kn.k[y][0] * rows[0] + kn.k[y][1] * rows[1] + kn.k[y][2] * rows[2] + kn.k[y][3] * rows[3];
  }
  if (width == 4 && height == 4) {
    for (int y = 0; y < 4; y++) {
      f4 s = result[y] + 128.5f;
      s = s < 0.0f ? f4{} : s;
      s = s > 255.0f ? f4{255.0f, 255.0f, 255.0f, 255.0f} : s;
      i4 v = __builtin_convertvector(s, i4);
      uint8_t* row = out + y * pitch;
      row[0] = uint8_t(v[0]);
      row[1] = uint8_t(v[1]);
      row[2] = uint8_t(v[2]);
      row[3] = uint8_t(v[3]);
    }
    return;
  }
  float samples[16];
  std::memcpy(samples, result, sizeof samples);
  store(samples, 4, out, pitch, width, height);
}

#if defined(__SSE2__)
// The 4-point transform of four vectors at once, as even and odd halves:
// with a = k[x][0] = k[x][2] magnitudes and b1, b3 those of k[x][1], k[x][3],
// x0 = e0 + o0, x1 = e1 + o1, x2 = e1 - o1, x3 = e0 - o0.
inline void butterfly4(__m128 f0, __m128 f1, __m128 f2, __m128 f3, __m128* x0, __m128* x1, __m128* x2, __m128* x3) {
  const __m128 a = _mm_set1_ps(0.35355339f);   // cos(pi/4) / 2
  const __m128 b1 = _mm_set1_ps(0.46193977f);  // cos(pi/8) / 2
  const __m128 b3 = _mm_set1_ps(0.19134172f);  // cos(3 pi/8) / 2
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
  // k[x][u] for n = 2 is 1/(2 sqrt 2) times +-1.
  const float h = 0.35355339f;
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
