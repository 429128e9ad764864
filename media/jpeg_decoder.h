// jpeg_decoder: one Motion JPEG picture to planar YUV 4:2:0, full range,
// ready for an IYUV texture (SDL_UpdateYUVTexture takes the planes and
// pitches as they are, without a copy).
//
// libjpeg-turbo's TurboJPEG decodes the picture straight into its planes,
// scaled down by 1/2, 1/4 or 1/8 where the smaller picture still covers the
// panel, which saves work when a 1080p stream is shown in a small window.
// 4:2:0 pictures come out as they are; 4:2:2 only has its chroma rows halved,
// 4:4:4 its chroma halved both ways, and greyscale gets neutral chroma
// planes. Any picture TurboJPEG refuses (another sampling, a lossless or
// 12-bit JPEG, RGB or CMYK, data it cannot read) goes to the FFmpeg decoder
// of decoder.h instead, at full size, so that whatever FFmpeg shows still
// shows; the first refusal is logged. A picture with damaged data that
// TurboJPEG can patch over (say, cut short) is shown as it came out, as
// FFmpeg would show it.
//
// Usage, on the one thread that decodes:
//   JpegDecoder decoder;
//   YuvPlanes picture;
//   if (decoder.decode(jpeg_bytes, panel_w, panel_h, &picture))
//     SDL_UpdateYUVTexture(texture, nullptr, picture.plane[0], picture.pitch[0],
//                          picture.plane[1], picture.pitch[1], picture.plane[2], picture.pitch[2]);
// with a texture of picture.width x picture.height (which changes with the
// stream, the panel's size and the decoder that made the picture).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct VideoDecoder;

// A decoded picture: Y, U (Cb) and V (Cr) planes, full-range samples, the
// chroma planes (width + 1) / 2 x (height + 1) / 2. The planes belong to the
// decoder and stay valid until its next decode() or its end.
struct YuvPlanes {
  const uint8_t* plane[3];
  int pitch[3];  // bytes from one row to the next, per plane
  int width;
  int height;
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

class JpegDecoder {
 public:
  // Which decoder made a picture.
  enum class Path { none, turbojpeg, ffmpeg };

  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Decodes one picture for a panel of panel_w x panel_h device pixels
  // (0 x 0: full size) into `out`. False when neither TurboJPEG nor FFmpeg
  // can make a picture of the bytes (FFmpeg then logs "decode error.\n");
  // `out` is then left as it was, and the next picture decodes as usual.
  bool decode(std::span<const uint8_t> jpeg, int panel_w, int panel_h, YuvPlanes* out);

  // The decoder of the last picture that came out (none before the first).
  Path last_path() const { return last_path_; }

 private:
  bool decode_turbo(std::span<const uint8_t> jpeg, int panel_w, int panel_h, YuvPlanes* out);
  bool decode_ffmpeg(std::span<const uint8_t> jpeg, YuvPlanes* out);
  // Lays out the planes for a decoded picture of this size and sampling,
  // reusing the buffer when they are the ones of the last picture.
  bool prepare(int width, int height, int subsamp);
  void start_turbo();
  // A fresh decompressor after a fatal error.
  void restart_turbo();
  void refused(const char* reason);

  void* turbo_ = nullptr;  // the TurboJPEG decompressor (tjhandle)
  VideoDecoder* fallback_ = nullptr;  // made with the first picture TurboJPEG refuses
  bool refusal_logged_ = false;
  Path last_path_ = Path::none;

  // One block holding the picture's planes: Y, then (4:2:2 and 4:4:4 only)
  // the chroma planes as TurboJPEG writes them, then the 4:2:0 chroma planes.
  uint8_t* buffer_ = nullptr;
  size_t buffer_size_ = 0;
  // What the planes are laid out for (-1: nothing yet).
  int width_ = 0;
  int height_ = 0;
  int subsamp_ = -1;
  uint8_t* decoded_[3] = {};  // where TurboJPEG writes
  int decoded_pitch_[3] = {};
  uint8_t* plane_[3] = {};  // the 4:2:0 picture
  int pitch_[3] = {};
};
