// WindowLayout: where everything of the main window goes, in one place. The
// children start at their template rectangles with the status line's strip
// below them; that geometry (the outer window's and every child's, in screen
// coordinates) is recorded once, and every later size places the children
// again from it by the proportional rule of layout.h, the status strip along
// the bottom and the REC label widened for its second line. Full screen, the
// picture alone fills the window.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <vector>

#include "layout.h"

class QLabel;
class QWidget;

class WindowLayout {
 public:
  // `window`'s children are placed at `template_rects` (parallel to
  // `children`, in creation order) with the strip `status` of its preferred
  // height under the client area `client`; the window takes that size and
  // the screen's top-left corner, and the geometry is recorded.
  void init(QWidget* window, const std::vector<QWidget*>& children, const std::vector<QRect>& template_rects,
            QSize client, QWidget* status);
  // The REC label, which grows leftwards inside `box` and downwards when its
  // text takes two lines.
  void set_rec_label(QLabel* label, QWidget* box) {
    rec_label_ = label;
    rec_box_ = box;
  }

  // Places everything for the window's present size.
  void place(bool picture_fullscreen) const;

  // The smallest window in which no button's caption is cut, every child
  // scaling with the window.
  QSize minimum_size() const;

  // Entry 0 the outer window, entry k the k-th child, as recorded.
  const LayoutRects& rects() const { return rects_; }
  int status_height() const { return status_height_; }

 private:
  // The outer window's rectangle in screen coordinates, without the status
  // strip.
  LayoutRect outer_rect() const;
  void fit_rec_label() const;

  QWidget* window_ = nullptr;
  std::vector<QWidget*> children_;
  QWidget* status_ = nullptr;
  int status_height_ = 0;
  // The frame around the client area as known at initialisation; the outer
  // rectangle is always the client area widened by it.
  QMargins frame_margins_;
  LayoutRects rects_;
  QLabel* rec_label_ = nullptr;
  QWidget* rec_box_ = nullptr;
};
