// The pictures the camera sends: the test pattern as JPEG (encoded per frame or
// once for a loop of frames), the pattern as raw YUYV 320x240, or the pictures
// of a Motion JPEG file in a loop. Made once, a picture's bytes are shared
// and never change.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "camsim.h"

struct CamsimPicture {
  std::shared_ptr<const std::vector<uint8_t>> data;
  uint16_t width = 0;
  uint16_t height = 0;
  bool jpeg = false;  // a JPEG picture (FF D8 ... FF D9), not a raw one
};

inline constexpr uint16_t CAMSIM_RAW_WIDTH = 320;
inline constexpr uint16_t CAMSIM_RAW_HEIGHT = 240;

struct CamsimSource;

// Prepares the content the options ask for: reads the Motion JPEG file or
// encodes the loop. Null (printed) when that fails.
CamsimSource* camsim_source_create(const CamsimOptions& options);
void camsim_source_destroy(CamsimSource* source);

// The picture of frame `index` (from 1). False (printed) when it can't be made.
// One thread at a time.
bool camsim_source_picture(CamsimSource* source, uint32_t index, CamsimPicture* out);
