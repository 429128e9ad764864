#include "jpeg_decoder.h"

#include <turbojpeg.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

extern "C" {
#include <libavutil/frame.h>
}

#include "decoder.h"
#include "log.h"

namespace {

// TurboJPEG's flags for every picture: a progressive picture with an absurd
// number of scans is refused rather than decoded for ever.
constexpr int TURBO_FLAGS = TJFLAG_LIMITSCANS;
constexpr int ROW_ALIGN = 32;  // row starts, so that uploads and the halving run on aligned rows

int align_up(int value, int to) { return (value + to - 1) / to * to; }

// out[i] = the rounded mean of a[i] and b[i], for `count` bytes.
void mean_rows(const uint8_t* a, const uint8_t* b, uint8_t* out, int count) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_avg_epu8(x, y));
  }
#elif defined(__ARM_NEON)
  for (; i + 16 <= count; i += 16) vst1q_u8(out + i, vrhaddq_u8(vld1q_u8(a + i), vld1q_u8(b + i)));
#endif
  for (; i < count; i++) out[i] = uint8_t((a[i] + b[i] + 1) >> 1);
}

// A chroma plane of `width` x `height` to half its height (4:2:2 to 4:2:0):
// each output row is the mean of two input rows; an odd last row stands alone.
void halve_rows(const uint8_t* from, int from_pitch, int width, int height, uint8_t* to, int to_pitch) {
  for (int y = 0; y < (height + 1) / 2; y++) {
    const uint8_t* a = from + size_t(2 * y) * from_pitch;
    const uint8_t* b = 2 * y + 1 < height ? a + from_pitch : a;
    mean_rows(a, b, to + size_t(y) * to_pitch, width);
  }
}

// A chroma plane of `width` x `height` to half its size both ways (4:4:4 to
// 4:2:0): each output sample is the mean of a 2 x 2 block, the blocks on an
// odd last column or row using what there is.
void halve_both(const uint8_t* from, int from_pitch, int width, int height, uint8_t* to, int to_pitch) {
  int out_w = (width + 1) / 2;
  for (int y = 0; y < (height + 1) / 2; y++) {
    const uint8_t* a = from + size_t(2 * y) * from_pitch;
    const uint8_t* b = 2 * y + 1 < height ? a + from_pitch : a;
    uint8_t* out = to + size_t(y) * to_pitch;
    for (int x = 0; x < out_w; x++) {
      int x0 = 2 * x, x1 = x0 + 1 < width ? x0 + 1 : x0;
      out[x] = uint8_t((a[x0] + a[x1] + b[x0] + b[x1] + 2) >> 2);
    }
  }
}

const char* sampling_name(int subsamp) {
  switch (subsamp) {
    case TJSAMP_440: return "4:4:0 sampling";
    case TJSAMP_411: return "4:1:1 sampling";
    default: return "an unknown sampling";
  }
}

}  // namespace

int jpeg_scaled(int dimension, JpegScale scale) {
  return int((int64_t(dimension) * scale.num + scale.denom - 1) / scale.denom);
}

JpegScale jpeg_choose_scale(int picture_w, int picture_h, int panel_w, int panel_h) {
  JpegScale best{1, 1};
  if (panel_w <= 0 || panel_h <= 0 || picture_w <= 0 || picture_h <= 0) return best;
  // libjpeg-turbo has fast inverse DCTs for these alone; its 3/8, 5/8, 3/4
  // and 7/8 cost more than decoding at full size.
  for (int denom : {2, 4, 8}) {
    JpegScale f{1, denom};
    if (jpeg_scaled(picture_w, f) < panel_w || jpeg_scaled(picture_h, f) < panel_h) break;
    best = f;
  }
  return best;
}

JpegDecoder::JpegDecoder() { start_turbo(); }

JpegDecoder::~JpegDecoder() {
  if (turbo_ != nullptr) tjDestroy(turbo_);
  decoder_free(fallback_);
  std::free(buffer_);
}

bool JpegDecoder::decode(std::span<const uint8_t> jpeg, int panel_w, int panel_h, YuvPlanes* out) {
  if (jpeg.empty() || jpeg.size() > size_t(INT32_MAX) || out == nullptr) return false;
  if (turbo_ != nullptr && decode_turbo(jpeg, panel_w, panel_h, out)) {
    last_path_ = Path::turbojpeg;
    return true;
  }
  if (decode_ffmpeg(jpeg, out)) {
    last_path_ = Path::ffmpeg;
    return true;
  }
  return false;
}

bool JpegDecoder::decode_turbo(std::span<const uint8_t> jpeg, int panel_w, int panel_h, YuvPlanes* out) {
  int width = 0, height = 0, subsamp = -1, colorspace = -1;
  if (tjDecompressHeader3(turbo_, jpeg.data(), jpeg.size(), &width, &height, &subsamp, &colorspace) != 0) {
    refused(tjGetErrorStr2(turbo_));
    restart_turbo();
    return false;
  }
  if (width <= 0 || height <= 0 || int64_t(width) * height > DECODER_MAX_PIXELS) {
    refused("its size is out of bounds");
    return false;
  }
  // Without colour conversion the planes are the picture's own components:
  // only YCbCr and greyscale are YUV.
  if (colorspace != TJCS_YCbCr && colorspace != TJCS_GRAY) {
    refused("its colours are not YCbCr");
    return false;
  }
  if (subsamp != TJSAMP_420 && subsamp != TJSAMP_422 && subsamp != TJSAMP_444 && subsamp != TJSAMP_GRAY) {
    refused(sampling_name(subsamp));
    return false;
  }
  JpegScale scale = jpeg_choose_scale(width, height, panel_w, panel_h);
  int scaled_w = jpeg_scaled(width, scale), scaled_h = jpeg_scaled(height, scale);
  if (!prepare(scaled_w, scaled_h, subsamp)) return false;

  unsigned char* planes[3] = {decoded_[0], decoded_[1], decoded_[2]};
  int strides[3] = {decoded_pitch_[0], decoded_pitch_[1], decoded_pitch_[2]};
  if (tjDecompressToYUVPlanes(turbo_, jpeg.data(), jpeg.size(), planes, scaled_w, strides, scaled_h, TURBO_FLAGS) !=
      0) {
    // A warning (corrupt or missing data, which the decoder patched over)
    // leaves a whole picture, as FFmpeg would show it.
    if (tjGetErrorCode(turbo_) != TJERR_WARNING) {
      refused(tjGetErrorStr2(turbo_));
      restart_turbo();
      return false;
    }
    LOG_DEBUG("jpeg_decoder: %s\n", tjGetErrorStr2(turbo_));
  }

  int chroma_w = (scaled_w + 1) / 2;
  for (int plane = 1; plane <= 2; plane++) {
    if (subsamp == TJSAMP_422) {
      halve_rows(decoded_[plane], decoded_pitch_[plane], chroma_w, scaled_h, plane_[plane], pitch_[plane]);
    } else if (subsamp == TJSAMP_444) {
      halve_both(decoded_[plane], decoded_pitch_[plane], scaled_w, scaled_h, plane_[plane], pitch_[plane]);
    }
  }
  for (int plane = 0; plane < 3; plane++) {
    out->plane[plane] = plane_[plane];
    out->pitch[plane] = pitch_[plane];
  }
  out->width = scaled_w;
  out->height = scaled_h;
  return true;
}

bool JpegDecoder::prepare(int width, int height, int subsamp) {
  if (width == width_ && height == height_ && subsamp == subsamp_) return true;
  subsamp_ = -1;
  // TurboJPEG's planes: the luma plane is as wide and high as whole chroma
  // samples need (even sizes for 4:2:0).
  int luma_w = tjPlaneWidth(0, width, subsamp), luma_h = tjPlaneHeight(0, height, subsamp);
  bool own_chroma = subsamp == TJSAMP_422 || subsamp == TJSAMP_444;
  int native_w = own_chroma ? tjPlaneWidth(1, width, subsamp) : 0;
  int native_h = own_chroma ? tjPlaneHeight(1, height, subsamp) : 0;
  int chroma_w = (width + 1) / 2, chroma_h = (height + 1) / 2;
  if (luma_w <= 0 || luma_h <= 0 || native_w < 0 || native_h < 0) return false;

  int luma_pitch = align_up(luma_w, ROW_ALIGN);
  int native_pitch = align_up(native_w, ROW_ALIGN);
  int chroma_pitch = align_up(chroma_w, ROW_ALIGN);
  size_t luma_size = size_t(luma_pitch) * luma_h;
  size_t native_size = size_t(native_pitch) * native_h;
  size_t chroma_size = size_t(chroma_pitch) * chroma_h;
  size_t size = luma_size + 2 * native_size + 2 * chroma_size;
  if (size > buffer_size_) {
    std::free(buffer_);
    buffer_size_ = 0;
    buffer_ = static_cast<uint8_t*>(std::aligned_alloc(ROW_ALIGN, (size + ROW_ALIGN - 1) / ROW_ALIGN * ROW_ALIGN));
    if (buffer_ == nullptr) {
      LOG_ERROR("jpeg_decoder: no memory for a %dx%d picture\n", width, height);
      return false;
    }
    buffer_size_ = size;
  }
  uint8_t* at = buffer_;
  plane_[0] = decoded_[0] = at;
  pitch_[0] = decoded_pitch_[0] = luma_pitch;
  at += luma_size;
  for (int plane = 1; plane <= 2; plane++) {
    decoded_[plane] = own_chroma ? at : nullptr;
    decoded_pitch_[plane] = own_chroma ? native_pitch : 0;
    at += native_size;
  }
  for (int plane = 1; plane <= 2; plane++) {
    plane_[plane] = at;
    pitch_[plane] = chroma_pitch;
    at += chroma_size;
    // 4:2:0 is decoded straight into the picture's chroma planes.
    if (subsamp == TJSAMP_420) {
      decoded_[plane] = plane_[plane];
      decoded_pitch_[plane] = chroma_pitch;
    }
  }
  // Greyscale has no chroma: neutral planes, made once.
  if (subsamp == TJSAMP_GRAY) std::memset(plane_[1], 128, 2 * chroma_size);
  width_ = width;
  height_ = height;
  subsamp_ = subsamp;
  return true;
}

bool JpegDecoder::decode_ffmpeg(std::span<const uint8_t> jpeg, YuvPlanes* out) {
  if (fallback_ == nullptr) fallback_ = decoder_create();
  if (fallback_ == nullptr) return false;
  if (!decoder_decode(fallback_, jpeg.data(), int32_t(jpeg.size())) || !decoder_convert(fallback_)) return false;
  const AVFrame* yuv = fallback_->yuv_frame;
  for (int plane = 0; plane < 3; plane++) {
    out->plane[plane] = yuv->data[plane];
    out->pitch[plane] = yuv->linesize[plane];
  }
  out->width = fallback_->frame->width;
  out->height = fallback_->frame->height;
  return true;
}

void JpegDecoder::start_turbo() {
  turbo_ = tjInitDecompress();
  if (turbo_ == nullptr) LOG_WARN("TurboJPEG cannot start (%s); pictures go to FFmpeg\n", tjGetErrorStr2(nullptr));
}

void JpegDecoder::restart_turbo() {
  // TurboJPEG 2.1 leaves its decompressor halfway through a header it failed
  // on, and would read the next picture's header as the rest of it.
  tjDestroy(turbo_);
  start_turbo();
}

void JpegDecoder::refused(const char* reason) {
  if (!refusal_logged_) {
    refusal_logged_ = true;
    LOG_INFO("jpeg_decoder: TurboJPEG refused a picture (%s); such pictures go to FFmpeg\n", reason);
  } else {
    LOG_DEBUG("jpeg_decoder: TurboJPEG refused a picture (%s)\n", reason);
  }
}
