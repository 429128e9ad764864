#include "video_panel.h"

#include "log.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>

#include <cstdio>

VideoPanel::VideoPanel(QWidget* parent) : QWidget(parent) {
  // A native window of its own, without making the ancestors native, that
  // Qt never paints over: SDL owns its pixels while video runs.
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  set_video_active(false);
}

void VideoPanel::set_video_active(bool active) {
  video_active_ = active;
  setAttribute(Qt::WA_PaintOnScreen, active);
  // Black at once when the video ends: a preview started again right away
  // (another camera picked) must not show the last one's picture meanwhile.
  if (active) {
    update();
  } else {
    repaint();
  }
}

uint64_t VideoPanel::native_window() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    static bool told = false;
    if (!told) {
      LOG_WARN("video panel: Qt runs on '%s', not X11: no live picture (QT_QPA_PLATFORM=xcb shows it)\n",
             qPrintable(QGuiApplication::platformName()));
      told = true;
    }
    return 0;
  }
  return uint64_t(winId());
}

QPaintEngine* VideoPanel::paintEngine() const { return video_active_ ? nullptr : QWidget::paintEngine(); }

void VideoPanel::paintEvent(QPaintEvent* event) {
  if (video_active_) return;
  QPainter painter(this);
  painter.fillRect(event->rect(), Qt::black);
}
