#include "layout.h"

#include <cmath>

namespace {

// Truncates toward zero into the 32-bit range (a float outside it, or not a
// number, would make the conversion undefined).
int32_t truncate_to_int(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return int32_t(value);
}

// edge_now + (edge_child - edge_outer) * scale, in single precision.
int32_t place_edge(int32_t edge_now, int32_t edge_child, int32_t edge_outer, float scale) {
  float offset = float(int64_t(edge_child) - edge_outer);
  float product = offset * scale;
  float sum = float(edge_now) + product;
  return truncate_to_int(sum);
}

}  // namespace

LayoutRect layout_place(const LayoutRect& now, const LayoutRect& outer, const LayoutRect& child) {
  int64_t outer_width = int64_t(outer.right) - outer.left;
  int64_t outer_height = int64_t(outer.bottom) - outer.top;
  if (outer_width <= 0 || outer_height <= 0) return child;
  float sx = float(double(int64_t(now.right) - now.left) / double(outer_width));
  float sy = float(double(int64_t(now.bottom) - now.top) / double(outer_height));
  return LayoutRect{place_edge(now.left, child.left, outer.left, sx), place_edge(now.top, child.top, outer.top, sy),
                    place_edge(now.right, child.right, outer.right, sx),
                    place_edge(now.bottom, child.bottom, outer.bottom, sy)};
}
