#include "camsim_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "log.h"

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the call that started the work. Everything that must
// survive the jump lives in this record, not in locals of the jumping frame.
struct JpegJob {
  jpeg_error_mgr err;
  jmp_buf back;
  char message[JMSG_LENGTH_MAX];
  unsigned char* buffer;
  unsigned long length;
};

void jpeg_job_fail(j_common_ptr info) {
  JpegJob* job = reinterpret_cast<JpegJob*>(info->err);
  info->err->format_message(info, job->message);
  std::longjmp(job->back, 1);
}

void jpeg_job_quiet(j_common_ptr) {}

void jpeg_job_init(JpegJob* job) {
  std::memset(job, 0, sizeof *job);
  jpeg_std_error(&job->err);
  job->err.error_exit = jpeg_job_fail;
  job->err.output_message = jpeg_job_quiet;
}

// The libjpeg part of camsim_jpeg_encode: plain data only, so that a jump out
// of libjpeg skips no destructor.
bool jpeg_compress(JpegJob* job, jpeg_compress_struct* cinfo, const uint8_t* pixels, uint16_t width,
                   uint16_t height, int quality) {
  cinfo->err = &job->err;
  if (setjmp(job->back) != 0) {
    jpeg_destroy_compress(cinfo);
    return false;
  }
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, &job->buffer, &job->length);
  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_YCbCr;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(cinfo->next_scanline) * width * 3);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return true;
}

bool jpeg_header(JpegJob* job, jpeg_decompress_struct* dinfo, const uint8_t* data, size_t size,
                 JDIMENSION* width, JDIMENSION* height) {
  dinfo->err = &job->err;
  if (setjmp(job->back) != 0) {
    jpeg_destroy_decompress(dinfo);
    return false;
  }
  jpeg_create_decompress(dinfo);
  jpeg_mem_src(dinfo, data, static_cast<unsigned long>(size));
  bool ok = jpeg_read_header(dinfo, TRUE) == JPEG_HEADER_OK;
  *width = dinfo->image_width;
  *height = dinfo->image_height;
  jpeg_destroy_decompress(dinfo);
  return ok;
}

}  // namespace

bool camsim_jpeg_encode(const uint8_t* pixels, uint16_t width, uint16_t height, int quality,
                        std::vector<uint8_t>* out) {
  JpegJob job;
  jpeg_job_init(&job);
  jpeg_compress_struct cinfo{};
  bool ok = jpeg_compress(&job, &cinfo, pixels, width, height, quality);
  if (ok) {
    out->assign(job.buffer, job.buffer + job.length);
  } else {
    LOG_ERROR("camsim: JPEG compression failed: %s\n", job.message);
  }
  std::free(job.buffer);
  return ok;
}

bool camsim_jpeg_size(const uint8_t* data, size_t size, uint16_t* width, uint16_t* height) {
  JpegJob job;
  jpeg_job_init(&job);
  jpeg_decompress_struct dinfo{};
  JDIMENSION w = 0;
  JDIMENSION h = 0;
  if (!jpeg_header(&job, &dinfo, data, size, &w, &h)) return false;
  if (w == 0 || h == 0 || w > 65535 || h > 65535) return false;
  *width = static_cast<uint16_t>(w);
  *height = static_cast<uint16_t>(h);
  return true;
}
