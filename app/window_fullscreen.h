// WindowFullscreen: the picture alone, full screen, and the way back. It
// keeps what the window was before (maximized or not, its geometry), so that
// leaving brings the window back as it was, and saving the geometry while
// full screen saves that one.
#pragma once

#include <QByteArray>
#include <QWidget>

#include <functional>
#include <vector>

class WindowFullscreen {
 public:
  bool on() const { return on_; }

  // Hides every one of `children` but `picture` and shows `window` full
  // screen.
  void enter(QWidget* window, const std::vector<QWidget*>& children, QWidget* picture);
  // Shows `window` as it was and each of `children` for which `shown` says
  // so.
  void leave(QWidget* window, const std::vector<QWidget*>& children, const std::function<bool(QWidget*)>& shown);

  // The window's geometry as it comes back (saveGeometry's bytes).
  QByteArray geometry(const QWidget* window) const;

 private:
  bool on_ = false;
  Qt::WindowStates state_before_;
  QByteArray geometry_before_;
};
