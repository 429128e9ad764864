/*
 * Shows the picture alone, full screen, and restores the window afterwards: enter records the
 * window's state and geometry before hiding the other children, leave restores maximized or normal
 * and shows the children the caller's predicate picks, and geometry reports the recorded bytes
 * while full screen.
 */
#include "window_fullscreen.h"

void WindowFullscreen::enter(QWidget* window, const std::vector<QWidget*>& children, QWidget* picture) {
  on_ = true;
  // Only the maximized flag is read back on leaving.
  state_before_ = window->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMinimized);
  geometry_before_ = window->saveGeometry();
  // Only the picture: the other children step aside (a hidden button cannot
  // keep the focus and take Enter).
  for (QWidget* child : children) {
    if (child != picture) child->hide();
  }
  window->setFocus(Qt::OtherFocusReason);
  window->showFullScreen();
}

void WindowFullscreen::leave(QWidget* window, const std::vector<QWidget*>& children,
                             const std::function<bool(QWidget*)>& shown) {
  on_ = false;
  if (state_before_ & Qt::WindowMaximized) {
    window->showMaximized();
  } else {
    window->showNormal();
  }
  for (QWidget* child : children) child->setVisible(shown(child));
}

QByteArray WindowFullscreen::geometry(const QWidget* window) const {
  // While full screen, the live geometry is the full-screen one, so the recorded one is returned
  // instead.
  return on_ ? geometry_before_ : window->saveGeometry();
}
