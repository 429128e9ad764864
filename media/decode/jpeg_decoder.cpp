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

#include "ffmpeg_decoder.h"
#include "jpeg_split.h"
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

void copy_plane(const uint8_t* from, int from_pitch, int width, int height, uint8_t* to, int to_pitch) {
  for (int y = 0; y < height; y++) std::memcpy(to + size_t(y) * to_pitch, from + size_t(y) * from_pitch, size_t(width));
}

void fill_plane(uint8_t* to, int to_pitch, int width, int height, uint8_t value) {
  for (int y = 0; y < height; y++) std::memset(to + size_t(y) * to_pitch, value, size_t(width));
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

uint8_t* JpegDecoder::Block::reserve(size_t bytes) {
  if (bytes > size) {
    std::free(data);
    size = 0;
    data = static_cast<uint8_t*>(std::aligned_alloc(ROW_ALIGN, (bytes + ROW_ALIGN - 1) / ROW_ALIGN * ROW_ALIGN));
    if (data == nullptr) return nullptr;
    size = bytes;
  }
  return data;
}

JpegDecoder::Block::~Block() { std::free(data); }

// decode()'s destination: the decoder's own planes, rows aligned.
class JpegDecoder::OwnPlanes : public YuvDestination {
 public:
  explicit OwnPlanes(Block* block) : block_(block) {}
  bool yuv_planes(int width, int height, uint8_t* plane[3], int pitch[3]) override {
    int luma_pitch = align_up(width, ROW_ALIGN), chroma_pitch = align_up((width + 1) / 2, ROW_ALIGN);
    size_t luma = size_t(luma_pitch) * height, chroma = size_t(chroma_pitch) * ((height + 1) / 2);
    uint8_t* at = block_->reserve(luma + 2 * chroma);
    if (at == nullptr) return false;
    plane[0] = at;
    plane[1] = at + luma;
    plane[2] = at + luma + chroma;
    pitch[0] = luma_pitch;
    pitch[1] = pitch[2] = chroma_pitch;
    for (int i = 0; i < 3; i++) {
      planes.plane[i] = plane[i];
      planes.pitch[i] = pitch[i];
    }
    planes.width = width;
    planes.height = height;
    return true;
  }
  YuvPlanes planes{};

 private:
  Block* block_;
};

JpegDecoder::JpegDecoder() { start_turbo(); }

JpegDecoder::~JpegDecoder() {
  if (turbo_ != nullptr) tjDestroy(turbo_);
  ffmpeg_decoder_free(fallback_);
}

bool JpegDecoder::decode(std::span<const uint8_t> jpeg, int panel_w, int panel_h, YuvPlanes* out) {
  OwnPlanes own(&own_);
  if (out == nullptr || !decode_into(jpeg, panel_w, panel_h, &own, nullptr, nullptr)) return false;
  *out = own.planes;
  return true;
}

bool jpeg_marks_limited_range(std::span<const uint8_t> jpeg) {
  static constexpr char MARK[] = "CS=ITU601";
  constexpr size_t MARK_LENGTH = sizeof MARK - 1;
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  size_t at = 2;
  // Segments up to the first scan: FF, the marker, a 16-bit length that
  // counts itself, the payload.
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill byte
      at++;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;
    size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) return false;
    if (marker == 0xFE && length - 2 >= MARK_LENGTH && std::memcmp(&jpeg[at + 4], MARK, MARK_LENGTH) == 0) return true;
    at += 2 + length;
  }
  return false;
}

bool JpegDecoder::decode_into(std::span<const uint8_t> jpeg, int panel_w, int panel_h, YuvDestination* to,
                              int* width, int* height) {
  if (jpeg.empty() || jpeg.size() > size_t(INT32_MAX) || to == nullptr) return false;
  int w = 0, h = 0;
  Turbo turbo = Turbo::refused;
  if (jpeg_marks_limited_range(jpeg)) {
    // Limited-range samples: FFmpeg reads the mark and widens them to the
    // full range the texture is drawn in; TurboJPEG would take them as they are.
    refused("its samples are marked limited range (CS=ITU601)");
  } else if (turbo_ != nullptr) {
    turbo = decode_turbo(jpeg, panel_w, panel_h, to, &w, &h);
  }
  if (turbo == Turbo::decoded || turbo == Turbo::split) {
    last_path_ = turbo == Turbo::split ? Path::split : Path::turbojpeg;
  } else if (turbo == Turbo::refused && decode_ffmpeg(jpeg, to, &w, &h)) {
    last_path_ = Path::ffmpeg;
  } else {
    return false;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return true;
}

JpegDecoder::Turbo JpegDecoder::decode_turbo(std::span<const uint8_t> jpeg, int panel_w, int panel_h,
                                             YuvDestination* to, int* width, int* height) {
  int jpeg_w = 0, jpeg_h = 0, subsamp = -1, colorspace = -1;
  if (tjDecompressHeader3(turbo_, jpeg.data(), jpeg.size(), &jpeg_w, &jpeg_h, &subsamp, &colorspace) != 0) {
    refused(tjGetErrorStr2(turbo_));
    restart_turbo();
    return Turbo::refused;
  }
  if (jpeg_w <= 0 || jpeg_h <= 0 || int64_t(jpeg_w) * jpeg_h > FFMPEG_DECODER_MAX_PIXELS) {
    refused("its size is out of bounds");
    return Turbo::refused;
  }
  // Without colour conversion the planes are the picture's own components:
  // only YCbCr and greyscale are YUV.
  if (colorspace != TJCS_YCbCr && colorspace != TJCS_GRAY) {
    refused("its colours are not YCbCr");
    return Turbo::refused;
  }
  if (subsamp != TJSAMP_420 && subsamp != TJSAMP_422 && subsamp != TJSAMP_444 && subsamp != TJSAMP_GRAY) {
    refused(sampling_name(subsamp));
    return Turbo::refused;
  }
  JpegScale scale = jpeg_choose_scale(jpeg_w, jpeg_h, panel_w, panel_h);
  int w = jpeg_scaled(jpeg_w, scale), h = jpeg_scaled(jpeg_h, scale);
  int chroma_w = (w + 1) / 2, chroma_h = (h + 1) / 2;
  uint8_t* dest[3] = {};
  int dest_pitch[3] = {};
  if (!to->yuv_planes(w, h, dest, dest_pitch)) return Turbo::dropped;

  // TurboJPEG writes whole chroma samples: a luma plane of an even size for
  // 4:2:0, of an even width for 4:2:2. It writes straight into the
  // destination when the destination holds that; otherwise, and for the
  // chroma planes of 4:2:2 and 4:4:4, into scratch planes first.
  int luma_w = tjPlaneWidth(0, w, subsamp), luma_h = tjPlaneHeight(0, h, subsamp);
  bool luma_direct = luma_w <= dest_pitch[0] && luma_h == h;
  bool own_chroma = subsamp == TJSAMP_422 || subsamp == TJSAMP_444;
  int native_w = own_chroma ? tjPlaneWidth(1, w, subsamp) : 0, native_h = own_chroma ? tjPlaneHeight(1, h, subsamp) : 0;
  if (luma_w <= 0 || luma_h <= 0 || native_w < 0 || native_h < 0) return Turbo::refused;
  int luma_pitch = luma_direct ? 0 : align_up(luma_w, ROW_ALIGN), native_pitch = align_up(native_w, ROW_ALIGN);
  size_t luma_size = size_t(luma_pitch) * luma_h, native_size = size_t(native_pitch) * native_h;
  uint8_t* scratch = scratch_.reserve(luma_size + 2 * native_size);
  if (scratch == nullptr && luma_size + native_size > 0) {
    LOG_ERROR("jpeg_decoder: no memory for a %dx%d picture\n", w, h);
    return Turbo::dropped;
  }
  unsigned char* planes[3] = {luma_direct ? dest[0] : scratch, nullptr, nullptr};
  int strides[3] = {luma_direct ? dest_pitch[0] : luma_pitch, 0, 0};
  for (int i = 1; i <= 2; i++) {
    if (own_chroma) {
      planes[i] = scratch + luma_size + (i - 1) * native_size;
      strides[i] = native_pitch;
    } else if (subsamp == TJSAMP_420) {
      planes[i] = dest[i];
      strides[i] = dest_pitch[i];
    }
  }
  // A large picture scaled down goes to two threads when it is one they take.
  bool split = false;
  int keep = scale.num == 1 && scale.denom > 1 ? 8 / scale.denom : 8;
  if (keep < 8 && subsamp != TJSAMP_GRAY && this->split() != nullptr) {
    int plane_w[3] = {luma_w, tjPlaneWidth(1, w, subsamp), tjPlaneWidth(2, w, subsamp)};
    int plane_h[3] = {luma_h, tjPlaneHeight(1, h, subsamp), tjPlaneHeight(2, h, subsamp)};
    JpegSplitDecoder::Plane split_planes[3];
    for (int i = 0; i < 3; i++) split_planes[i] = {planes[i], strides[i], plane_w[i], plane_h[i]};
    split = split_->decode(jpeg, keep, split_planes);
  }
  if (!split && tjDecompressToYUVPlanes(turbo_, jpeg.data(), jpeg.size(), planes, w, strides, h, TURBO_FLAGS) != 0) {
    // A warning (corrupt or missing data, which the decoder patched over)
    // leaves a whole picture, as FFmpeg would show it.
    if (tjGetErrorCode(turbo_) != TJERR_WARNING) {
      refused(tjGetErrorStr2(turbo_));
      restart_turbo();
      return Turbo::refused;
    }
    LOG_DEBUG("jpeg_decoder: %s\n", tjGetErrorStr2(turbo_));
  }

  if (!luma_direct) copy_plane(planes[0], strides[0], w, h, dest[0], dest_pitch[0]);
  for (int i = 1; i <= 2; i++) {
    if (subsamp == TJSAMP_422) {
      halve_rows(planes[i], strides[i], chroma_w, h, dest[i], dest_pitch[i]);
    } else if (subsamp == TJSAMP_444) {
      halve_both(planes[i], strides[i], w, h, dest[i], dest_pitch[i]);
    } else if (subsamp == TJSAMP_GRAY) {
      fill_plane(dest[i], dest_pitch[i], chroma_w, chroma_h, 128);
    }
  }
  *width = w;
  *height = h;
  return split ? Turbo::split : Turbo::decoded;
}

JpegSplitDecoder* JpegDecoder::split() {
  if (split_on_ && split_ == nullptr) split_ = std::make_unique<JpegSplitDecoder>();
  return split_on_ ? split_.get() : nullptr;
}

bool JpegDecoder::decode_ffmpeg(std::span<const uint8_t> jpeg, YuvDestination* to, int* width, int* height) {
  if (fallback_ == nullptr) fallback_ = ffmpeg_decoder_create();
  if (fallback_ == nullptr) return false;
  if (!ffmpeg_decoder_decode(fallback_, jpeg.data(), int32_t(jpeg.size())) || !ffmpeg_decoder_convert(fallback_)) return false;
  int w = fallback_->frame->width, h = fallback_->frame->height;
  uint8_t* dest[3] = {};
  int dest_pitch[3] = {};
  if (!to->yuv_planes(w, h, dest, dest_pitch)) return false;
  const AVFrame* yuv = fallback_->yuv_frame;
  copy_plane(yuv->data[0], yuv->linesize[0], w, h, dest[0], dest_pitch[0]);
  for (int i = 1; i <= 2; i++) {
    copy_plane(yuv->data[i], yuv->linesize[i], (w + 1) / 2, (h + 1) / 2, dest[i], dest_pitch[i]);
  }
  *width = w;
  *height = h;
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
