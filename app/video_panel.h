// The video panel (control 1000): a native child window that the decode
// thread draws the live picture into through SDL. While no video runs, Qt
// paints it black; while video runs, Qt leaves its pixels alone.
#pragma once

#include <QWidget>

#include <cstdint>

class VideoPanel : public QWidget {
 public:
  explicit VideoPanel(QWidget* parent);

  // Hands the panel to the video (true) or back to Qt's black (false). The
  // native window stays the same either way.
  void set_video_active(bool active);
  bool video_active() const { return video_active_; }

  // The X11 window id to draw into, or 0 when Qt does not run on X11 (then
  // the id is no X window and must not reach SDL). Call on the user-interface
  // thread, before the decode thread starts.
  uint64_t native_window();

  QPaintEngine* paintEngine() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool video_active_ = false;
};
