// The test pattern: eight colour bars that move left by four pixels per frame,
// a strip of 32 cells near the top showing the frame index in binary (white
// for 1, black for 0, most significant bit first) and a black bottom row, so
// that consecutive frames always differ. Values stay in the limited video
// range (Y 16-235, Cb and Cr 16-240): no byte of a raw picture is 0xFF.
#pragma once

#include <cstdint>

// Draws frame `index` into `ycc`: `width` x `height` pixels of interleaved Y,
// Cb, Cr bytes (width * height * 3 bytes).
void camsim_pattern_draw(uint32_t index, uint16_t width, uint16_t height, uint8_t* ycc);

// Packs a picture drawn by camsim_pattern_draw into YUYV 4:2:2 (Y0 Cb Y1 Cr for
// each pair of pixels, width * height * 2 bytes); `width` must be even.
void camsim_pattern_yuyv(const uint8_t* ycc, uint16_t width, uint16_t height, uint8_t* yuyv);

// Adds seeded luma noise of up to +-`amplitude` to every pixel but the bottom
// row, kept inside the video range, as a sensor's grain would.
void camsim_pattern_grain(uint32_t index, uint16_t width, uint16_t height, uint8_t amplitude, uint8_t* ycc);
