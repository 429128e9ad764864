#include "window_layout.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The pixels around a caption that a button needs to show it whole: its
// frame and a little room on both sides.
constexpr int CAPTION_FRAME_PX = 10;

LayoutRect to_layout_rect(const QRect& r) { return LayoutRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

}  // namespace

void WindowLayout::init(QWidget* window, const std::vector<QWidget*>& children,
                        const std::vector<QRect>& template_rects, QSize client, QWidget* status) {
  window_ = window;
  children_ = children;
  status_ = status;
  for (size_t i = 0; i < children_.size(); i++) children_[i]->setGeometry(template_rects[i]);
  status_height_ = status_->sizeHint().height();
  status_->setGeometry(0, client.height(), client.width(), status_height_);
  window_->resize(client.width(), client.height() + status_height_);
  window_->move(0, 0);

  // The geometry every resize starts from: the outer window first, then the
  // children in creation order, all in screen coordinates.
  QRect frame = window_->frameGeometry();
  QRect inner = window_->geometry();
  frame_margins_ = QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                            frame.bottom() - inner.bottom());
  rects_.clear();
  rects_.push_back(outer_rect());
  for (QWidget* child : children_) rects_.push_back(to_layout_rect(child->geometry().translated(inner.topLeft())));
}

LayoutRect WindowLayout::outer_rect() const {
  // Window managers on X11 report the frame late and not at all before the
  // window is mapped; widening the client area by the frame known at
  // initialisation keeps every resize consistent with the recorded geometry.
  return to_layout_rect(window_->geometry().marginsAdded(frame_margins_).adjusted(0, 0, 0, -status_height_));
}

void WindowLayout::place(bool picture_fullscreen) const {
  if (window_ == nullptr) return;
  status_->setVisible(!picture_fullscreen);
  status_->setGeometry(0, window_->height() - status_height_, window_->width(), status_height_);
  if (picture_fullscreen) {
    // The picture is the first child.
    children_.front()->setGeometry(window_->rect());
    return;
  }
  LayoutRect now = outer_rect();
  QPoint origin = window_->geometry().topLeft();
  for (size_t i = 0; i < children_.size(); i++) {
    LayoutRect r = layout_place(now, rects_[0], rects_[i + 1]);
    children_[i]->setGeometry(r.left - origin.x(), r.top - origin.y(), r.right - r.left, r.bottom - r.top);
  }
  fit_rec_label();
}

void WindowLayout::fit_rec_label() const {
  if (rec_label_ == nullptr || rec_box_ == nullptr || !rec_label_->text().contains(QLatin1Char('\n'))) return;
  // Its right and top edges stay; it grows leftwards, not past the box, and
  // downwards for its second line.
  QSize wanted = rec_label_->sizeHint();
  QRect r = rec_label_->geometry();
  int left = std::max(rec_box_->x() + 2, r.right() + 1 - std::max(wanted.width(), r.width()));
  rec_label_->setGeometry(left, r.y(), r.right() + 1 - left, std::max(r.height(), wanted.height()));
}

QSize WindowLayout::minimum_size() const {
  if (rects_.size() != children_.size() + 1) return QSize(1, 1);
  const LayoutRect& outer = rects_[0];
  double sx = 0, sy = 0;
  for (size_t i = 0; i < children_.size(); i++) {
    auto* button = qobject_cast<QPushButton*>(children_[i]);
    if (button == nullptr) continue;
    const LayoutRect& r = rects_[i + 1];
    QFontMetrics metrics = button->fontMetrics();
    QSize hint(metrics.horizontalAdvance(button->text().remove(QLatin1Char('&'))) + CAPTION_FRAME_PX,
               metrics.height() + CAPTION_FRAME_PX / 2);
    if (r.right > r.left) sx = std::max(sx, double(hint.width()) / double(r.right - r.left));
    if (r.bottom > r.top) sy = std::max(sy, double(hint.height()) / double(r.bottom - r.top));
  }
  int width = int(std::ceil(double(outer.right - outer.left) * sx)) + 1;
  int height = int(std::ceil(double(outer.bottom - outer.top) * sy)) + 1;
  width -= frame_margins_.left() + frame_margins_.right();
  height -= frame_margins_.top() + frame_margins_.bottom();
  return QSize(std::max(width, 1), std::max(height, 1) + status_height_);
}
