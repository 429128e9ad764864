// LiveStatus: what the main window says about the live picture, refreshed
// twice a second from the live view: the status line under the picture
// ("Connecting to …", "Live · TCP · 30 fps · 640 × 480", "No picture for 3 s
// — still trying …", "Recording … · 00:12") with passing notices on top of it
// (photo saved, failures), and the link-health figures drawn over the
// picture when they are shown.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include "link_meter.h"

class QLabel;
class QStatusBar;

class LiveStatus : public QObject {
  Q_DECLARE_TR_FUNCTIONS(LiveStatus)

 public:
  // What the status line needs from the window: the recording's file name and
  // its seconds so far (empty name: none).
  struct Recording {
    QString file;
    uint32_t seconds = 0;
  };

  LiveStatus(QStatusBar* bar, std::function<Recording()> recording, QObject* parent);

  // The preview started on `address`, or stopped.
  void started(const QString& address);
  void stopped();

  // A passing notice over the state (a few seconds).
  void notice(const QString& text);
  // A photo was written: the notice names it, and a click opens its folder.
  void photo_saved(const QString& path);
  // The file the last notice named (empty: none): Playback shows it.
  QString last_file() const { return last_file_; }

  // Link health drawn over the picture.
  void set_health_shown(bool shown);
  bool health_shown() const { return health_shown_; }

  // The state text as now shown (tests).
  QString text() const;
  // Samples the live view now (the timer does it twice a second).
  void refresh();

 private:
  QString state_text(const LinkFigures& f) const;
  void draw_health(const LinkFigures& f);

  QStatusBar* bar_;
  QLabel* state_;
  std::function<Recording()> recording_;
  QTimer timer_;
  LinkMeter meter_;
  QString address_;
  bool live_ = false;
  bool health_shown_ = false;
  QString last_file_;
};

// How long without a frame before the status line says so.
inline constexpr uint32_t LIVE_SILENCE_MS = 3000;
