// Proportional layout of the main window's children. The outer window's
// rectangle and every child's are recorded once, at initialisation; each
// resize places every child again from those records, so rounding never
// accumulates and a size seen before gives exactly the rectangles it gave
// then.
#pragma once

#include <cstdint>
#include <vector>

// Left, top, right and bottom in screen pixels; right and bottom lie just
// outside the rectangle (width = right - left).
struct LayoutRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Entry 0 the outer window, entry k the k-th child in creation order.
using LayoutRects = std::vector<LayoutRect>;

// The rectangle of the child recorded as `child` when the outer window,
// recorded as `outer`, now is `now`. With sx = now width / recorded width and
// sy the same for the heights (divided in double precision, then rounded to
// single precision), each edge keeps its distance to the same edge of the
// outer window, scaled:
//   left  = now.left  + (child.left  - outer.left)  * sx
//   right = now.right + (child.right - outer.right) * sx
//   top and bottom alike with sy;
// every term in single precision, the result truncated toward zero.
// A recorded outer rectangle without area leaves `child` as it was.
LayoutRect layout_place(const LayoutRect& now, const LayoutRect& outer, const LayoutRect& child);
