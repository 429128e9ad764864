// Motion JPEG files: finding the JPEG pictures in a byte stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CamsimSpan {
  size_t offset;
  size_t size;
};

// The JPEG pictures in `data`, in order: each from its start marker FF D8
// through its end marker FF D9. The marker segments are followed, so a marker
// inside a segment (an embedded thumbnail) doesn't end a picture early; a
// picture whose structure breaks off is skipped, and so are bytes between
// pictures.
std::vector<CamsimSpan> camsim_mjpeg_split(const uint8_t* data, size_t size);
