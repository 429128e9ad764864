/*
 * Maps dialog units to pixels with integer rounding that matches the dialog manager's arithmetic,
 * from base units measured on the dialog font.
 */
#include "dialog_units.h"

namespace {

// value * numerator / denominator rounded to nearest, halves away from zero,
// in 64 bits so that no product overflows.
int32_t mul_div(int32_t value, int32_t numerator, int32_t denominator) {
  int64_t product = int64_t(value) * numerator;
  int64_t half = denominator / 2;
  // Rounding is done on the magnitude so negatives mirror positives: 5 units at base 7 gives 35/4,
  // and (35+2)/4 = 9; -5 gives -9.
  int64_t result = product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
  return int32_t(result);
}

}  // namespace

DialogBaseUnits dialog_base_units(int32_t letters_width, int32_t font_height) {
  // This rounds the average letter width to the nearest pixel: a 52-letter width of 338 gives
  // 338/26 = 13 and (13+1)/2 = 7, for an average of 6.5.
  return DialogBaseUnits{(letters_width / 26 + 1) / 2, font_height};
}

int32_t dialog_x_to_pixels(int32_t value, DialogBaseUnits base) { return mul_div(value, base.x, 4); }

int32_t dialog_y_to_pixels(int32_t value, DialogBaseUnits base) { return mul_div(value, base.y, 8); }

DialogRect dialog_rect_to_pixels(DialogRect units, DialogBaseUnits base) {
  return DialogRect{dialog_x_to_pixels(units.x, base), dialog_y_to_pixels(units.y, base),
                    dialog_x_to_pixels(units.w, base), dialog_y_to_pixels(units.h, base)};
}
