// Picture: one decoded picture on its way to the screen, in the form the
// display's texture takes it: planar YUV 4:2:0 in full range (IYUV: Y, U, V
// planes, chroma at half the size both ways) or packed RGB24. Its buffer
// grows to the largest picture it held and stays, so a stream of pictures
// of one size costs no allocation.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr uint32_t PICTURE_IYUV = 1;
inline constexpr uint32_t PICTURE_RGB24 = 2;

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t kind = 0;  // PICTURE_IYUV or PICTURE_RGB24; 0: empty
  uint8_t* plane[3] = {};
  int32_t pitch[3] = {};  // bytes per row of each plane (RGB24: plane 0 only)
  // Where it came from, for the link's health: the camera's frame number,
  // its transport (FRAME_FROM_UDP / FRAME_FROM_TCP) and when its last byte
  // arrived (monotonic ms).
  uint32_t frame_index = 0;
  uint8_t transport = 0;
  uint32_t arrival_ms = 0;
  std::vector<uint8_t> buffer;
};

// Lays out `picture` for `width` x `height` of `kind` with rows without
// padding (chroma rows of IYUV are (width + 1) / 2 long); false when the size
// is not positive or memory runs out.
bool picture_layout(Picture* picture, uint32_t kind, int32_t width, int32_t height);

// Receives decoded pictures: the decode stage fills the buffer it is lent,
// then hands it over. Both calls come from the decode thread.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // The picture to fill next; it stays the caller's until picture_ready.
  virtual Picture* picture_buffer() = 0;
  // The buffer from picture_buffer now holds a whole picture.
  virtual void picture_ready() = 0;
  // The size the pictures are shown at, in device pixels (0 x 0: not known),
  // so that a picture need not be decoded larger than that.
  virtual void shown_size(int32_t* width, int32_t* height) const {
    *width = 0;
    *height = 0;
  }
};

// Receives each picture as the camera's own JPEG bytes (or the JPEG made of
// a raw picture), before it is decoded: photos and recordings. Called on the
// decode thread; the bytes are valid only during the call.
class EncodedSink {
 public:
  virtual ~EncodedSink() = default;
  // True when the sink wants the next picture (a raw picture is compressed
  // only when some sink does).
  virtual bool wants_picture() const = 0;
  virtual void take_picture(const uint8_t* jpeg, int32_t length) = 0;
};
