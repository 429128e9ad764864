#include "app_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "log.h"

namespace {

constexpr int JPEG_QUALITY = 90;

// Makes whatever of the scaler and the two picture buffers is missing. A
// failed attempt leaves `ready` at 0 and keeps what it made, so that the next
// frame finishes the set-up.
int32_t set_up(RawConverter* conv) {
  conv->width = APP_CODEC_WIDTH;
  conv->height = APP_CODEC_HEIGHT;
  if (conv->scaler == nullptr) {
    conv->scaler = sws_getContext(conv->width, conv->height, AV_PIX_FMT_YUYV422, conv->width, conv->height,
                                  AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (conv->scaler == nullptr) {
      LOG_ERROR(" F: app_codec,\tL: %d: sws_getContext error. \n", 120);
      return 0;
    }
  }
  if (conv->src_data[0] == nullptr) {
    int size = av_image_alloc(conv->src_data, conv->src_linesize, conv->width, conv->height, AV_PIX_FMT_YUYV422, 1);
    if (size < 0) {
      LOG_ERROR(" F: app_codec,\tL: %d: av_image_alloc src data error. \n", 124);
      return 0;
    }
    conv->src_size = size;
  }
  if (conv->rgb_frame == nullptr) conv->rgb_frame = av_frame_alloc();
  if (conv->rgb_frame == nullptr ||
      (conv->rgb_frame->data[0] == nullptr &&
       av_image_alloc(conv->rgb_frame->data, conv->rgb_frame->linesize, conv->width, conv->height, AV_PIX_FMT_RGB24,
                      1) < 0)) {
    LOG_ERROR(" F: app_codec,\tL: %d: Could not allocate raw picture buffer. \n", 135);
    return -1;
  }
  conv->ready = 1;
  return 1;
}

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the call that started the compression. Everything that
// must survive the jump lives in this record, not in locals of that frame.
struct JpegJob {
  jpeg_error_mgr err;
  jmp_buf back;
  char message[JMSG_LENGTH_MAX];
  unsigned char* block;   // the working block handed to the memory destination
  unsigned char* buffer;  // where the JPEG ended up: `block` or a larger one of libjpeg's
  unsigned long length;
};

void jpeg_job_fail(j_common_ptr info) {
  JpegJob* job = reinterpret_cast<JpegJob*>(info->err);
  info->err->format_message(info, job->message);
  std::longjmp(job->back, 1);
}

void jpeg_job_quiet(j_common_ptr) {}

// The libjpeg part of app_codec_to_jpeg: plain data only, so that a jump out
// of libjpeg skips no destructor.
bool jpeg_compress(JpegJob* job, jpeg_compress_struct* cinfo, const uint8_t* pixels) {
  cinfo->err = &job->err;
  if (setjmp(job->back) != 0) {
    jpeg_destroy_compress(cinfo);
    return false;
  }
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, &job->buffer, &job->length);
  cinfo->image_width = APP_CODEC_WIDTH;
  cinfo->image_height = APP_CODEC_HEIGHT;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, JPEG_QUALITY, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  // Top row first, so that the photo shows the picture as the panel does.
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(cinfo->next_scanline) * APP_CODEC_RGB_LINESIZE);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return true;
}

}  // namespace

RawConverter* app_codec_create() {
  return static_cast<RawConverter*>(std::calloc(1, sizeof(RawConverter)));
}

void app_codec_destroy(RawConverter* conv) {
  if (conv == nullptr) return;
  sws_freeContext(conv->scaler);
  av_freep(&conv->src_data[0]);
  if (conv->rgb_frame != nullptr) av_freep(&conv->rgb_frame->data[0]);
  av_frame_free(&conv->rgb_frame);
  std::free(conv);
}

int32_t app_codec_to_rgb(RawConverter* conv, std::span<const uint8_t> raw) {
  if (conv == nullptr) return 0;
  if (raw.size() < APP_CODEC_RAW_SIZE) {
    LOG_WARN(" F: app_codec,\tL: %d: raw frame too short: %zu bytes. \n", 141, raw.size());
    return 0;
  }
  if (conv->ready == 0) {
    int32_t result = set_up(conv);
    if (result != 1) return result;
  }
  // A longer frame is cut to one picture.
  std::memcpy(conv->src_data[0], raw.data(), APP_CODEC_RAW_SIZE);
  return sws_scale(conv->scaler, conv->src_data, conv->src_linesize, 0, conv->height, conv->rgb_frame->data,
                   conv->rgb_frame->linesize);
}

std::span<const uint8_t> app_codec_rgb(const RawConverter* conv) {
  if (conv == nullptr || conv->ready == 0) return {};
  return {conv->rgb_frame->data[0], APP_CODEC_RGB_SIZE};
}

int32_t app_codec_to_jpeg(std::span<const uint8_t> rgb, std::span<uint8_t> out) {
  if (rgb.size() < APP_CODEC_RGB_SIZE) {
    LOG_ERROR(" F: app_codec,\tL: %d: rgb picture too short: %zu bytes. \n", 151, rgb.size());
    return 0;
  }
  JpegJob job;
  std::memset(&job, 0, sizeof job);
  jpeg_std_error(&job.err);
  job.err.error_exit = jpeg_job_fail;
  job.err.output_message = jpeg_job_quiet;
  job.block = static_cast<unsigned char*>(std::calloc(1, APP_CODEC_JPEG_BLOCK));
  if (job.block == nullptr) {
    LOG_ERROR(" F: app_codec,\tL: %d: jpeg error: out of memory. \n", 158);
    return 0;
  }
  job.buffer = job.block;
  job.length = APP_CODEC_JPEG_BLOCK;
  jpeg_compress_struct cinfo{};
  int32_t size = 0;
  if (!jpeg_compress(&job, &cinfo, rgb.data())) {
    LOG_ERROR(" F: app_codec,\tL: %d: jpeg error: %s. \n", 158, job.message);
  } else if (job.length > out.size()) {
    LOG_ERROR(" F: app_codec,\tL: %d: jpeg size %lu is larger than the buffer (%zu). \n", 175, job.length,
           out.size());
  } else {
    std::memcpy(out.data(), job.buffer, job.length);
    size = int32_t(job.length);
  }
  // A picture that outgrew the working block ended up in a block of libjpeg's.
  if (job.buffer != job.block) std::free(job.buffer);
  std::free(job.block);
  return size;
}
