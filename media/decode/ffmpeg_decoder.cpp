#include "ffmpeg_decoder.h"

#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "log.h"

namespace {

constexpr AVPixelFormat CONVERTED_FORMAT = AV_PIX_FMT_YUV420P;

// The plain format behind a JPEG-range ("J") one, so that the range is told
// to libswscale as a setting rather than by a deprecated format.
AVPixelFormat plain_format(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

bool full_range(const AVFrame* frame) {
  auto format = static_cast<AVPixelFormat>(frame->format);
  return plain_format(format) != format || frame->color_range == AVCOL_RANGE_JPEG;
}

// Full-range 4:2:2, most cameras' Motion JPEG besides 4:2:0, differs from the
// texture's layout only in chroma rows: luma is copied and the two chroma
// planes are halved in height, which costs a fraction of converting the whole
// picture.
bool halves_chroma(const AVFrame* frame) {
  return plain_format(static_cast<AVPixelFormat>(frame->format)) == AV_PIX_FMT_YUV422P && full_range(frame);
}

SwsContext* make_scaler(int src_w, int src_h, AVPixelFormat src_format, bool src_full, int dst_w, int dst_h,
                        AVPixelFormat dst_format, bool dst_full, int flags) {
  SwsContext* scaler = sws_alloc_context();
  if (scaler == nullptr) return nullptr;
  av_opt_set_int(scaler, "srcw", src_w, 0);
  av_opt_set_int(scaler, "srch", src_h, 0);
  av_opt_set_int(scaler, "src_format", src_format, 0);
  av_opt_set_int(scaler, "src_range", src_full ? 1 : 0, 0);
  av_opt_set_int(scaler, "dstw", dst_w, 0);
  av_opt_set_int(scaler, "dsth", dst_h, 0);
  av_opt_set_int(scaler, "dst_format", dst_format, 0);
  av_opt_set_int(scaler, "dst_range", dst_full ? 1 : 0, 0);
  av_opt_set_int(scaler, "sws_flags", flags, 0);
  if (sws_init_context(scaler, nullptr, nullptr) < 0) {
    sws_freeContext(scaler);
    return nullptr;
  }
  return scaler;
}

// The scaler for `frame`: either one chroma plane of full-range 4:2:2 to half
// its height (an average of each two rows), or the whole picture to
// full-range planar 4:2:0 of the same size, whatever its format and range (a
// full-range 4:2:0 picture is then only copied).
SwsContext* scaler_for(const AVFrame* frame) {
  if (halves_chroma(frame)) {
    int chroma_w = (frame->width + 1) / 2;
    return make_scaler(chroma_w, frame->height, AV_PIX_FMT_GRAY8, true, chroma_w, (frame->height + 1) / 2,
                       AV_PIX_FMT_GRAY8, true, SWS_FAST_BILINEAR);
  }
  // The texture is drawn as full range, whatever the source's range.
  return make_scaler(frame->width, frame->height, plain_format(static_cast<AVPixelFormat>(frame->format)),
                     full_range(frame), frame->width, frame->height, CONVERTED_FORMAT, true, SWS_BICUBIC);
}

// Makes the scaler and the converted picture for `decoder->frame`.
bool make_conversion(FfmpegDecoder* decoder) {
  const AVFrame* frame = decoder->frame;
  int size = av_image_get_buffer_size(CONVERTED_FORMAT, frame->width, frame->height, 1);
  decoder->scaler = scaler_for(frame);
  decoder->yuv_buffer = size > 0 ? static_cast<uint8_t*>(av_malloc(size_t(size))) : nullptr;
  if (decoder->scaler == nullptr || decoder->yuv_buffer == nullptr || decoder->yuv_frame == nullptr) {
    LOG_ERROR("conversion of a %dx%d picture failed.\n", frame->width, frame->height);
    ffmpeg_decoder_reset_conversion(decoder);
    return false;
  }
  // One block, rows without padding, as the IYUV texture takes it.
  av_image_fill_arrays(decoder->yuv_frame->data, decoder->yuv_frame->linesize, decoder->yuv_buffer, CONVERTED_FORMAT,
                       frame->width, frame->height, 1);
  decoder->scaler_width = frame->width;
  decoder->scaler_height = frame->height;
  decoder->scaler_format = frame->format;
  decoder->scaler_full_range = full_range(frame) ? 1 : 0;
  decoder->yuv_size = size;
  return true;
}

}  // namespace

void ffmpeg_decoder_free(FfmpegDecoder* decoder) {
  if (decoder == nullptr) return;
  avcodec_free_context(&decoder->codec_context);
  av_frame_free(&decoder->frame);
  av_frame_free(&decoder->yuv_frame);
  sws_freeContext(decoder->scaler);
  av_free(decoder->yuv_buffer);
  av_packet_free(&decoder->packet);
  std::free(decoder);
}

FfmpegDecoder* ffmpeg_decoder_create() {
  auto* decoder = static_cast<FfmpegDecoder*>(std::calloc(1, sizeof(FfmpegDecoder)));
  if (decoder == nullptr) return nullptr;
  decoder->codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  decoder->codec_context = avcodec_alloc_context3(decoder->codec);
  decoder->frame = av_frame_alloc();
  decoder->yuv_frame = av_frame_alloc();
  decoder->packet = av_packet_alloc();
  bool made = decoder->codec != nullptr && decoder->codec_context != nullptr && decoder->frame != nullptr &&
              decoder->yuv_frame != nullptr && decoder->packet != nullptr;
  if (made) {
    // One picture in, the same picture out: no frame threads, which would
    // hold pictures back.
    decoder->codec_context->thread_count = 1;
    decoder->codec_context->max_pixels = FFMPEG_DECODER_MAX_PIXELS;
    made = avcodec_open2(decoder->codec_context, decoder->codec, nullptr) == 0;
  }
  if (!made) {
    ffmpeg_decoder_free(decoder);
    LOG_ERROR("decoder_init fail.\n");
    return nullptr;
  }
  return decoder;
}

bool ffmpeg_decoder_decode(FfmpegDecoder* decoder, const uint8_t* bytes, int32_t length) {
  if (decoder == nullptr || bytes == nullptr || length <= 0) return false;
  // The packet only points at the bytes; libavcodec copies them into a
  // padded buffer of its own.
  AVPacket* packet = decoder->packet;
  packet->data = const_cast<uint8_t*>(bytes);
  packet->size = length;
  int result = avcodec_send_packet(decoder->codec_context, packet);
  packet->data = nullptr;
  packet->size = 0;
  if (result >= 0) result = avcodec_receive_frame(decoder->codec_context, decoder->frame);
  if (result == AVERROR(EAGAIN)) return false;
  if (result < 0) {
    LOG_WARN("decode error.\n");
    return false;
  }
  return true;
}

bool ffmpeg_decoder_convert(FfmpegDecoder* decoder) {
  const AVFrame* frame = decoder->frame;
  if (frame->width <= 0 || frame->height <= 0) return false;
  if (decoder->scaler == nullptr || decoder->scaler_width != frame->width || decoder->scaler_height != frame->height ||
      decoder->scaler_format != frame->format || decoder->scaler_full_range != (full_range(frame) ? 1 : 0)) {
    ffmpeg_decoder_reset_conversion(decoder);
    if (!make_conversion(decoder)) return false;
  }
  uint8_t* const* to = decoder->yuv_frame->data;
  const int* to_linesize = decoder->yuv_frame->linesize;
  if (halves_chroma(frame)) {
    av_image_copy_plane(to[0], to_linesize[0], frame->data[0], frame->linesize[0], frame->width, frame->height);
    for (int plane = 1; plane <= 2; plane++) {
      sws_scale(decoder->scaler, &frame->data[plane], &frame->linesize[plane], 0, frame->height, &to[plane],
                &to_linesize[plane]);
    }
  } else {
    sws_scale(decoder->scaler, frame->data, frame->linesize, 0, frame->height, to, to_linesize);
  }
  return true;
}

void ffmpeg_decoder_reset_conversion(FfmpegDecoder* decoder) {
  sws_freeContext(decoder->scaler);
  decoder->scaler = nullptr;
  av_freep(&decoder->yuv_buffer);
  if (decoder->yuv_frame != nullptr) av_frame_unref(decoder->yuv_frame);
  decoder->scaler_width = decoder->scaler_height = decoder->yuv_size = 0;
}
