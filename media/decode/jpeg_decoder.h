// jpeg_decoder: one Motion JPEG picture to planar YUV 4:2:0, full range,
// as an IYUV texture takes it (SDL_UpdateYUVTexture with the three planes and
// their pitches).
//
// libjpeg-turbo's TurboJPEG decodes the picture straight into the planes,
// scaled down by 1/2, 1/4 or 1/8 where the smaller picture still covers the
// panel, which saves work when a 1080p stream is shown in a small window.
// A large picture scaled down goes to jpeg_split first, which decodes it on
// two threads (this one and a helper), so that it is on screen sooner; what
// jpeg_split does not take goes to TurboJPEG.
// 4:2:0 pictures come out as they are; 4:2:2 only has its chroma rows halved,
// 4:4:4 its chroma halved both ways, and greyscale gets neutral chroma
// planes. Any picture TurboJPEG refuses (another sampling, a lossless or
// 12-bit JPEG, RGB or CMYK, data it cannot read), and any marked as limited
// range (which FFmpeg widens to full range), goes to the FFmpeg decoder
// of decoder.h instead, at full size, so that whatever FFmpeg shows still
// shows; the first refusal is logged. A picture with damaged data that
// TurboJPEG can patch over (say, cut short) is shown as it came out, as
// FFmpeg would show it.
//
// Two ways to take the picture, both on the one thread that decodes:
//   decode()       into the decoder's own planes, valid until its next
//                  decode: for a caller that uploads them at once;
//   decode_into()  into planes the caller lends for the picture's size (say
//                  the buffer a screen thread will upload from), so that the
//                  picture is written there and nowhere else first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct FfmpegDecoder;
class JpegSplitDecoder;

// A decoded picture: Y, U (Cb) and V (Cr) planes, full-range samples, the
// chroma planes (width + 1) / 2 x (height + 1) / 2.
struct YuvPlanes {
  const uint8_t* plane[3];
  int pitch[3];  // bytes from one row to the next, per plane
  int width;
  int height;
};

// Where decode_into puts a picture.
class YuvDestination {
 public:
  virtual ~YuvDestination() = default;
  // Planes for a picture of width x height (chroma (width + 1) / 2 x
  // (height + 1) / 2) and their pitches, each at least as long as a row and
  // whole for every row, the last one included; false when there are none
  // (the picture is then dropped). Asked once per
  // picture, or twice when TurboJPEG fails on it after asking and FFmpeg
  // decodes it; only the last planes given hold the picture.
  virtual bool yuv_planes(int width, int height, uint8_t* plane[3], int pitch[3]) = 0;
};

// A TurboJPEG scaling factor, num / denom.
struct JpegScale {
  int num;
  int denom;
};

// `dimension` scaled by `scale` as TurboJPEG scales it (rounded up).
int jpeg_scaled(int dimension, JpegScale scale);

// The smallest of the scaling factors 1/8, 1/4, 1/2 and 1 whose picture is
// at least as large as the panel (in device pixels) both ways; 1/1 when the
// panel's size is not known (0 x 0, or any side 0 or less). TurboJPEG's other
// factors (3/8, 5/8, 3/4, 7/8) are left out: libjpeg-turbo decodes them with
// plain C inverse DCTs, slower than a decode at full size.
JpegScale jpeg_choose_scale(int picture_w, int picture_h, int panel_w, int panel_h);

// True when the picture carries the comment "CS=ITU601" before its first
// scan: its samples are in the limited (video) range.
bool jpeg_marks_limited_range(std::span<const uint8_t> jpeg);

class JpegDecoder {
 public:
  // Which decoder made a picture: TurboJPEG, jpeg_split's two threads (a
  // large picture scaled down), or FFmpeg.
  enum class Path { none, turbojpeg, split, ffmpeg };

  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Decodes one picture for a panel of panel_w x panel_h device pixels
  // (0 x 0: full size) into the decoder's own planes, described in `out`.
  // False when neither TurboJPEG nor FFmpeg can make a picture of the bytes
  // (FFmpeg then logs "decode error.\n"); `out` is then left as it was, and
  // the next picture decodes as usual.
  bool decode(std::span<const uint8_t> jpeg, int panel_w, int panel_h, YuvPlanes* out);
  // The same into the planes `to` lends; `width` and `height` (may be null)
  // receive the picture's size.
  bool decode_into(std::span<const uint8_t> jpeg, int panel_w, int panel_h, YuvDestination* to, int* width,
                   int* height);

  // The decoder of the last picture that came out (none before the first).
  Path last_path() const { return last_path_; }

  // The two-thread decoder of large pictures (made on first use), for tests
  // and benchmarks to tune; null with set_split(false).
  JpegSplitDecoder* split();
  // Whether large scaled pictures are decoded on two threads (default yes).
  void set_split(bool on) { split_on_ = on; }

 private:
  // A block that grows to the largest size asked of it and stays.
  struct Block {
    uint8_t* data = nullptr;
    size_t size = 0;
    uint8_t* reserve(size_t bytes);
    ~Block();
  };
  class OwnPlanes;

  // What became of a picture given to TurboJPEG: decoded; refused (FFmpeg
  // is to try it); or dropped, the destination having no planes for it.
  enum class Turbo { decoded, split, refused, dropped };
  Turbo decode_turbo(std::span<const uint8_t> jpeg, int panel_w, int panel_h, YuvDestination* to, int* width,
                     int* height);
  bool decode_ffmpeg(std::span<const uint8_t> jpeg, YuvDestination* to, int* width, int* height);
  void start_turbo();
  // A fresh decompressor after a fatal error.
  void restart_turbo();
  void refused(const char* reason);

  void* turbo_ = nullptr;             // the TurboJPEG decompressor (tjhandle)
  std::unique_ptr<JpegSplitDecoder> split_;
  bool split_on_ = true;
  FfmpegDecoder* fallback_ = nullptr;  // made with the first picture TurboJPEG refuses
  bool refusal_logged_ = false;
  Path last_path_ = Path::none;
  Block scratch_;  // what TurboJPEG writes where it cannot write the destination
  Block own_;      // decode()'s planes
};
