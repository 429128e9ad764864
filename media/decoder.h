// The compressed path: Motion JPEG pictures decoded with libavcodec and
// converted by libswscale to one block of planar YUV 4:2:0 (Y, then U, then V,
// rows without padding) in full range, ready for an IYUV texture.
//
// The decoder and the raw path's converter are made on the user-interface
// thread before the decode thread starts and released after it has been
// joined; in between only the decode thread uses them.
#pragma once

#include <cstdint>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct DecodeTarget;
struct RawConverter;

// The largest picture the decoder accepts (4096 x 4096): a picture header
// cannot make it allocate more.
inline constexpr int64_t DECODER_MAX_PIXELS = int64_t(4096) * 4096;

struct VideoDecoder {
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

// Null while no preview runs.
extern VideoDecoder* video_decoder;
extern RawConverter* raw_converter;

// Makes `video_decoder` and `raw_converter` where they are missing. A decoder
// that cannot be made is reported and left null: the compressed path then
// shows nothing, while photos and recordings go on.
void decoder_init();
// Releases both.
void decoder_deinit();

// A decoder of its own, for a caller that keeps it (null, reported, when it
// cannot be made); decoder_free releases it (null is fine).
VideoDecoder* decoder_create();
void decoder_free(VideoDecoder* decoder);

// Decodes one picture of `length` bytes into `decoder->frame`. True when a
// picture came out; "decode error.\n" when the decoder rejects the bytes.
bool decoder_decode(VideoDecoder* decoder, const uint8_t* bytes, int32_t length);
// Converts `decoder->frame` into `yuv_buffer`, first making the scaler and the
// buffer for it when the picture's size, format or range is not the one they
// were made for. False when they cannot be made.
bool decoder_convert(VideoDecoder* decoder);
// Releases the scaler and the converted picture (the next conversion makes
// them again); `frame` is left alone.
void decoder_reset_conversion(VideoDecoder* decoder);

// The compressed path for one frame: the frame passes the hand-off point
// (photo first, then recorder), then is decoded, converted and drawn.
void show_compressed_frame(const DecodeTarget& target, const uint8_t* bytes, int32_t length);

// A picture of a new size: the conversion state is made again for it, and a
// complete display gets a texture of the new size.
void reset_for_new_size(const DecodeTarget& target, int32_t width, int32_t height);
