/*
 * Sizes a Picture's reusable buffer and points its plane and pitch fields into it for one picture
 * of the given kind and size.
 */
#include "picture.h"

#include <cstddef>
#include <new>

bool picture_layout(Picture* picture, uint32_t kind, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  size_t w = size_t(width), h = size_t(height);
  size_t chroma_w = (w + 1) / 2, chroma_h = (h + 1) / 2;
  // IYUV stores a full-size Y plane plus two chroma planes rounded up; 5 x 3 gives chroma 3 x 2,
  // so 15 + 2 * 6 = 27 bytes.
  size_t size = kind == PICTURE_RGB24 ? w * 3 * h : w * h + 2 * chroma_w * chroma_h;
  try {
    // The buffer only grows; a smaller picture reuses the larger allocation.
    if (picture->buffer.size() < size) picture->buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Read after the resize, since growing may move the data; plane pointers from an earlier call
  // are stale after that.
  uint8_t* base = picture->buffer.data();
  picture->width = width;
  picture->height = height;
  picture->kind = kind;
  if (kind == PICTURE_RGB24) {
    picture->plane[0] = base;
    picture->pitch[0] = int32_t(w * 3);
    picture->plane[1] = picture->plane[2] = nullptr;
    picture->pitch[1] = picture->pitch[2] = 0;
  } else {
    picture->plane[0] = base;
    picture->plane[1] = base + w * h;
    picture->plane[2] = picture->plane[1] + chroma_w * chroma_h;
    picture->pitch[0] = int32_t(w);
    picture->pitch[1] = picture->pitch[2] = int32_t(chroma_w);
  }
  return true;
}
