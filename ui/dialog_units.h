// Dialog units: template positions and sizes in units of the dialog font,
// mapped to pixels as the Windows dialog manager does (MapDialogRect). One
// horizontal unit is a quarter of the font's average character width, one
// vertical unit an eighth of its height.
#pragma once

#include <cstdint>

struct DialogBaseUnits {
  int32_t x;  // average character width in pixels
  int32_t y;  // character height in pixels
};

// The base units of a font from the width of the 52 letters A-Z and a-z set
// in it and its height: x = (width / 26 + 1) / 2, y = height.
DialogBaseUnits dialog_base_units(int32_t letters_width, int32_t font_height);

// Dialog units to pixels, rounded to the nearest pixel (halves away from
// zero), like MulDiv(value, base.x, 4) and MulDiv(value, base.y, 8).
int32_t dialog_x_to_pixels(int32_t value, DialogBaseUnits base);
int32_t dialog_y_to_pixels(int32_t value, DialogBaseUnits base);

struct DialogRect {
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
};

// A template rectangle (x, y, width, height in dialog units) in pixels; each
// of the four values is mapped on its own, as the dialog manager does.
DialogRect dialog_rect_to_pixels(DialogRect units, DialogBaseUnits base);
