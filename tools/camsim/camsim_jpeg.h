// The simulated camera's JPEG pictures, through jpeg_encoder: compressing a
// picture to memory and reading the size of a compressed one. Errors never
// end the process: they are results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Compresses `pixels` (interleaved Y, Cb, Cr bytes, `width` x `height`) with
// `quality` (1 to 100) into `out`. False (printed) when libjpeg fails.
bool camsim_jpeg_encode(const uint8_t* pixels, uint16_t width, uint16_t height, int quality,
                        std::vector<uint8_t>* out);

// Reads the picture size from the JPEG header in `data`; false when libjpeg
// can't read a header there or the size doesn't fit 16 bits.
bool camsim_jpeg_size(const uint8_t* data, size_t size, uint16_t* width, uint16_t* height);
