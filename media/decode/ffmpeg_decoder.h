// The compressed path: Motion JPEG pictures decoded with libavcodec and
// converted by libswscale to one block of planar YUV 4:2:0 (Y, then U, then V,
// rows without padding) in full range, ready for an IYUV texture.
//
// A decoder belongs to the decode stage that made it (decode_stage.h) and is
// used on its thread only.
#pragma once

#include <cstdint>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// The largest picture the decoder accepts (4096 x 4096): a picture header
// cannot make it allocate more.
inline constexpr int64_t FFMPEG_DECODER_MAX_PIXELS = int64_t(4096) * 4096;

struct FfmpegDecoder {
  AVCodecContext* codec_context;
  const AVCodec* codec;
  AVFrame* frame;      // the last decoded picture
  AVFrame* yuv_frame;  // plane pointers and line sizes into `yuv_buffer`
  // Converts the picture (for full-range 4:2:2 only its chroma planes, luma
  // being copied); null until a picture is converted, and after a size change.
  SwsContext* scaler;
  uint8_t* yuv_buffer;
  // What `scaler` and `yuv_buffer` were made for: the picture's size, its
  // pixel format and range; and the buffer's size in bytes.
  int32_t scaler_width;
  int32_t scaler_height;
  int32_t scaler_format;
  int32_t scaler_full_range;
  int32_t yuv_size;
  AVPacket* packet;
};

// A new decoder, or null ("decoder_init fail.\n" logged): the compressed
// path then shows nothing, while photos and recordings go on.
FfmpegDecoder* ffmpeg_decoder_create();
// Releases everything; null is ignored.
void ffmpeg_decoder_free(FfmpegDecoder* decoder);

// Decodes one picture of `length` bytes into `decoder->frame`. True when a
// picture came out; "decode error.\n" when the decoder rejects the bytes.
bool ffmpeg_decoder_decode(FfmpegDecoder* decoder, const uint8_t* bytes, int32_t length);
// Converts `decoder->frame` into `yuv_buffer`, first making the scaler and the
// buffer for it when the picture's size, format or range is not the one they
// were made for. False when they cannot be made.
bool ffmpeg_decoder_convert(FfmpegDecoder* decoder);
// Releases the scaler and the converted picture (the next conversion makes
// them again); `frame` is left alone.
void ffmpeg_decoder_reset_conversion(FfmpegDecoder* decoder);
