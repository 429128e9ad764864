// LiveStatus: what the main window says about the camera, refreshed twice a
// second from the live view: the status line under the picture ("Ready ·
// camera … · press Start", "Connecting to …", "Live · TCP · 30 fps · 640 ×
// 480", "No picture for 3 s — still trying …", "No answer from …",
// "Recording … · 00:12") with passing notices on top of it (photo and
// recording saved, failures), and the image drawn over the picture: the
// link-health figures when they are shown, the picture dimmed with "No
// picture for N s" once no new picture has come for a second, and the REC
// indicator while the picture is full screen.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTimer>

#include "link_meter.h"

class LiveController;
class QLabel;
class QStatusBar;

class LiveStatus : public QObject {
  Q_DECLARE_TR_FUNCTIONS(LiveStatus)

 public:
  // Reads the live view, the camera and the recording from `controller`,
  // which outlives it.
  LiveStatus(QStatusBar* bar, const LiveController& controller, QObject* parent);

  // The camera Start connects to, named while idle; `simulated`: the demo's.
  void set_camera(const QString& address, bool simulated);

  // The preview started on `address`, or stopped.
  void started(const QString& address);
  void stopped();

  // A passing notice over the state (a few seconds).
  void notice(const QString& text);
  // A photo was written: the notice names it, and a click opens its folder.
  void photo_saved(const QString& path);
  // A notice about the file `path` (a recording saved): a click opens its
  // folder with it selected.
  void file_notice(const QString& text, const QString& path);
  // The file the last notice named (empty: none): Playback shows it.
  QString last_file() const { return last_file_; }

  // Link health drawn over the picture.
  void set_health_shown(bool shown);
  bool health_shown() const { return health_shown_; }
  // The picture is full screen: the REC indicator is drawn over it.
  void set_fullscreen(bool on);

  // True when no picture reaches the window: no preview runs, or none has
  // come for a second (what the REC label says).
  bool no_picture() const { return no_picture_; }
  // True while the shown picture is dimmed as frozen.
  bool picture_dimmed() const { return dimmed_; }

  // The state text as now shown (tests).
  QString text() const;
  // Samples the live view now (the timer does it twice a second).
  void refresh();

 private:
  // The recording's file name and its seconds so far (empty name: none).
  struct Recording {
    QString file;
    uint32_t seconds = 0;
  };

  QString state_text(const LinkFigures& f, const Recording& rec) const;
  void draw_overlay(const LinkFigures& f, const Recording& rec);

  QStatusBar* bar_;
  QLabel* state_;
  const LiveController& controller_;
  QTimer timer_;
  LinkMeter meter_;
  QString address_;
  QString camera_;
  bool simulated_ = false;
  bool live_ = false;
  bool health_shown_ = false;
  bool fullscreen_ = false;
  bool no_picture_ = true;
  bool dimmed_ = false;
  bool overlay_set_ = false;
  QString last_file_;
};

// How long a camera that never sent a frame is given before the status line
// says that it does not answer.
inline constexpr uint32_t LIVE_SILENCE_MS = 3000;
// How long without a new picture before the picture is dimmed as frozen,
// and the status line and the REC label say that no picture comes.
inline constexpr uint32_t PICTURE_FROZEN_MS = 1000;
