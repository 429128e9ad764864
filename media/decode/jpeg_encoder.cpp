/*
 * Compresses packed three-byte pixels to a JPEG in memory, and reads a JPEG header's size, through
 * libjpeg. libjpeg's fatal errors are turned into a longjmp back to a jump point set by a helper.
 * Each public call sets up a JpegJob on its own stack and passes it to that helper. On a jump, the
 * helper destroys the libjpeg object and returns false, and libjpeg's formatted message is left in
 * the job.
 */
#include "jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the call that started the work. Everything that must
// survive the jump lives in this record, not in locals of the jumping frame.
struct JpegJob {
  // Must stay the first member: jpeg_job_fail casts the error manager's address back to the whole
  // job.
  jpeg_error_mgr err;
  jmp_buf back;
  char message[JMSG_LENGTH_MAX];
  unsigned char* buffer;  // the memory destination's, from libjpeg's malloc
  unsigned long length;
};

void jpeg_job_fail(j_common_ptr info) {
  JpegJob* job = reinterpret_cast<JpegJob*>(info->err);
  // The message is formatted before the jump, so that the caller can still report it afterwards.
  info->err->format_message(info, job->message);
  std::longjmp(job->back, 1);
}

// Replaces jpeg_std_error's default, which prints warnings to stderr.
void jpeg_job_quiet(j_common_ptr) {}

void jpeg_job_init(JpegJob* job) {
  // Zeroing buffer and length lets jpeg_mem_dest allocate its own buffer, and makes the later free
  // harmless when compression never began.
  std::memset(job, 0, sizeof *job);
  jpeg_std_error(&job->err);
  job->err.error_exit = jpeg_job_fail;
  job->err.output_message = jpeg_job_quiet;
}

// The libjpeg part of jpeg_encode: plain data only, so that a jump out of
// libjpeg skips no destructor.
bool compress(JpegJob* job, jpeg_compress_struct* cinfo, const JpegSource* source, const JpegEncodeOptions* options) {
  cinfo->err = &job->err;
  // The jump point is set before any libjpeg call, so an error in jpeg_create_compress also lands
  // here.
  if (setjmp(job->back) != 0) {
    jpeg_destroy_compress(cinfo);
    return false;
  }
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, &job->buffer, &job->length);
  cinfo->image_width = JDIMENSION(source->width);
  cinfo->image_height = JDIMENSION(source->height);
  cinfo->input_components = 3;
  cinfo->in_color_space = options->pixels == JpegPixels::ycbcr ? JCS_YCbCr : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, options->quality, TRUE);
  cinfo->restart_in_rows = options->restart_rows;
  if (options->grey) {
    jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
  } else {
    cinfo->comp_info[0].h_samp_factor = options->factors.luma_h;
    cinfo->comp_info[0].v_samp_factor = options->factors.luma_v;
    for (int i = 1; i < 3; i++) {
      cinfo->comp_info[i].h_samp_factor = options->factors.chroma_h;
      cinfo->comp_info[i].v_samp_factor = options->factors.chroma_v;
    }
  }
  jpeg_start_compress(cinfo, TRUE);
  if (!options->comment.empty()) {
    jpeg_write_marker(cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(options->comment.data()),
                      unsigned(options->comment.size()));
  }
  while (cinfo->next_scanline < cinfo->image_height) {
    // libjpeg only reads input rows; the cast just fits JSAMPROW. Example: scanline 3 with a
    // stride of 5760 starts 17280 bytes in.
    JSAMPROW row = const_cast<JSAMPROW>(source->pixels + size_t(cinfo->next_scanline) * source->stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  // Sets job->length to the compressed size.
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return true;
}

bool read_header(JpegJob* job, jpeg_decompress_struct* dinfo, const uint8_t* data, size_t size, JDIMENSION* width,
                 JDIMENSION* height) {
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

bool jpeg_encode(const JpegSource& source, const JpegEncodeOptions& options, std::vector<uint8_t>* out,
                 std::string* error) {
  out->clear();
  JpegJob job;
  jpeg_job_init(&job);
  jpeg_compress_struct cinfo{};
  bool ok = compress(&job, &cinfo, &source, &options);
  if (ok) {
    try {
      // Catching bad_alloc here still lets the malloc'd buffer be freed below.
      out->assign(job.buffer, job.buffer + job.length);
    } catch (const std::bad_alloc&) {
      std::snprintf(job.message, sizeof job.message, "out of memory");
      ok = false;
    }
  }
  if (!ok && error != nullptr) *error = job.message;
  // Runs on success and on failure alike.
  std::free(job.buffer);
  return ok;
}

bool jpeg_read_size(std::span<const uint8_t> data, uint32_t* width, uint32_t* height) {
  JpegJob job;
  jpeg_job_init(&job);
  jpeg_decompress_struct dinfo{};
  JDIMENSION w = 0;
  JDIMENSION h = 0;
  // On failure, *width and *height are left as they were.
  if (!read_header(&job, &dinfo, data.data(), data.size(), &w, &h)) return false;
  *width = w;
  *height = h;
  return true;
}
