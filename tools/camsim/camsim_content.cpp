/*
 * Makes the picture for each frame index in one of two ways. The first is a list built once at
 * creation, either the pictures of a Motion JPEG file or a precomputed loop of encoded patterns,
 * which is then repeated. The second draws the pattern into a reused Y Cb Cr canvas and turns it
 * into JPEG or YUYV on each call. Each picture holds its bytes through a shared pointer to a
 * vector of its own, so making a new one never alters those already handed out.
 */
#include "camsim_content.h"

#include <cstdio>

#include "camsim_jpeg.h"
#include "camsim_mjpeg.h"
#include "camsim_pattern.h"
#include "log.h"

struct CamsimSource {
  CamsimContent content;
  uint16_t width;
  uint16_t height;
  int quality;
  uint8_t grain;
  // Three bytes per pixel; left empty for Motion JPEG content, which never draws.
  std::vector<uint8_t> canvas;         // Y Cb Cr scratch picture
  // When not empty it answers every request, and the canvas is never touched.
  std::vector<CamsimPicture> loop;     // repeated pictures; empty when made per frame
};

namespace {

// Files larger than this are refused rather than read into memory.
constexpr long MJPEG_FILE_LIMIT = 1L << 30;

bool make_pattern(CamsimSource* source, uint32_t index, CamsimPicture* out) {
  camsim_pattern_draw(index, source->width, source->height, source->canvas.data());
  camsim_pattern_grain(index, source->width, source->height, source->grain, source->canvas.data());
  // A fresh vector for every picture, so looped or already sent pictures stay as they were.
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (source->content == CAMSIM_CONTENT_RAW) {
    // YUYV takes two bytes per pixel: 320 x 240 x 2 = 153600 bytes.
    bytes->resize(size_t(source->width) * source->height * 2);
    camsim_pattern_yuyv(source->canvas.data(), source->width, source->height, bytes->data());
  } else if (!camsim_jpeg_encode(source->canvas.data(), source->width, source->height, source->quality,
                                 bytes.get())) {
    return false;
  }
  out->data = std::move(bytes);
  out->width = source->width;
  out->height = source->height;
  out->jpeg = source->content != CAMSIM_CONTENT_RAW;
  return true;
}

bool read_file(const char* path, std::vector<uint8_t>* out) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    LOG_ERROR("camsim: can't open %s\n", path);
    return false;
  }
  // The size comes from seeking to the end; a failed seek or tell, a negative size or one over the
  // limit fails the read.
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  long length = ok ? std::ftell(file) : -1;
  ok = ok && length >= 0 && length <= MJPEG_FILE_LIMIT && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(size_t(length));
    // A short read fails as well.
    ok = std::fread(out->data(), 1, out->size(), file) == out->size();
  }
  std::fclose(file);
  if (!ok) LOG_ERROR("camsim: can't read %s (or it is larger than 1 GiB)\n", path);
  return ok;
}

bool load_mjpeg(CamsimSource* source, const char* path) {
  std::vector<uint8_t> file;
  if (!read_file(path, &file)) return false;
  for (const CamsimSpan& span : camsim_mjpeg_split(file.data(), file.size())) {
    CamsimPicture picture;
    // Spans whose JPEG header yields no size are skipped; each picture keeps its own size, so the
    // pictures of one file may differ.
    if (!camsim_jpeg_size(file.data() + span.offset, span.size, &picture.width, &picture.height)) continue;
    // Each picture copies its span, so the file buffer can be freed when loading ends.
    picture.data = std::make_shared<const std::vector<uint8_t>>(file.begin() + long(span.offset),
                                                                file.begin() + long(span.offset + span.size));
    picture.jpeg = true;
    source->loop.push_back(std::move(picture));
  }
  if (source->loop.empty()) {
    LOG_ERROR("camsim: no JPEG pictures in %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

CamsimSource* camsim_source_create(const CamsimOptions& options) {
  auto source = std::make_unique<CamsimSource>();
  source->content = options.content;
  source->width = options.width;
  source->height = options.height;
  source->quality = options.quality;
  source->grain = options.grain;
  if (options.content == CAMSIM_CONTENT_MJPEG) {
    // The unique_ptr frees the source on every failed return.
    if (options.mjpeg_path == nullptr || !load_mjpeg(source.get(), options.mjpeg_path)) return nullptr;
    return source.release();
  }
  if (options.content == CAMSIM_CONTENT_RAW) {
    // Raw content ignores the requested size.
    source->width = CAMSIM_RAW_WIDTH;
    source->height = CAMSIM_RAW_HEIGHT;
  }
  source->canvas.resize(size_t(source->width) * source->height * 3);
  if (options.content == CAMSIM_CONTENT_PATTERN) {
    // Loop pictures are numbered from 1 like the frames, so entry i - 1 is the picture frame i
    // would get; raw content is never looped.
    for (uint32_t i = 1; i <= options.loop_frames; i++) {
      CamsimPicture picture;
      if (!make_pattern(source.get(), i, &picture)) return nullptr;
      source->loop.push_back(std::move(picture));
    }
  }
  return source.release();
}

void camsim_source_destroy(CamsimSource* source) { delete source; }

bool camsim_source_picture(CamsimSource* source, uint32_t index, CamsimPicture* out) {
  // Frame index 1 maps to entry 0: with a 30-picture loop, frame 31 shows the first picture again.
  if (!source->loop.empty()) {
    *out = source->loop[(index - 1) % source->loop.size()];
    return true;
  }
  return make_pattern(source, index, out);
}
