// LiveController: the camera as the main window drives it. It owns the live
// view (live_view.h), the camera's address, the recording (its file, its
// clock and the timer that counts it) and the photo requests with the timer
// that gives up on them. The window connects its buttons, keys and menus to
// the slots and shows what the signals say; nothing here touches a widget.
//
// Errors: a slot returns false when it failed; the failure is said once,
// where it is found, by `failed` (a message the person must acknowledge) or
// `notice` (a passing line on the status line). Lives on the user-interface
// thread; what the decode thread reports (a photo written, a recording that
// cannot write) reaches the slots here through queued calls.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

#include "live_view.h"

// How long Take Photo waits for a picture before it says none came.
inline constexpr int PHOTO_WAIT_MS = 3000;

class LiveController : public QObject {
  Q_OBJECT

 public:
  // `camera_address` is the camera: Start shows it, and the settings dialog
  // and Find cameras (given it by the window) talk to it before any Start.
  // `native_window` names, when asked on Start, the X11 window the picture is
  // drawn into (0: nowhere).
  LiveController(const QString& camera_address, std::function<uint64_t()> native_window, QObject* parent = nullptr);
  // Ends the recording and the preview without a word: nothing listens any
  // more.
  ~LiveController() override;

  LiveView& live_view() { return view_; }
  const LiveView& live_view() const { return view_; }

  // The address Start uses.
  QString camera_address() const { return address_; }
  bool running() const { return view_.running(); }
  // A recording runs: from Record to Stop Record, or to the write failure
  // that ended it.
  bool recording() const { return !rec_path_.isEmpty(); }
  // The running recording's file (empty: none) and its whole seconds so far.
  QString recording_path() const { return rec_path_; }
  uint32_t recording_seconds() const { return rec_seconds_; }
  uint32_t recording_start_tick() const { return rec_start_tick_; }
  bool recording_timer_running() const { return rec_timer_.isActive(); }
  // The last recording Stop Record finished in this run (empty: none).
  QString last_recording() const { return last_recording_; }
  // The clock of the recording (the tick count in milliseconds); tests put a
  // clock of their own here.
  void set_tick_source(uint32_t (*tick_ms)()) { tick_ms_ = tick_ms; }

 public slots:
  // Starts the preview of the camera; false when the library refused.
  bool start();
  // Stops the preview (a recording goes on); harmless when none runs.
  void stop();
  // Makes `address` the camera from now on; a running preview is stopped
  // and started again on it, so that both transports follow the one camera.
  // False (nothing changed) when `address` is no IPv4 address.
  bool use_camera(const QString& address);
  // Asks for the next picture as a photo.
  bool take_photo();
  // Starts a recording, or stops the one running and says what it holds.
  bool toggle_recording();
  // Counts the recording's seconds again and says them (the recording
  // timer's tick; the clock is read also while none runs).
  void tick_recording();
  // Ends the recording and the preview (the window closes).
  void end_everything();

 signals:
  void camera_changed(const QString& address);
  void started(const QString& address);
  void stopped();
  void photo_saved(const QString& path);
  void recording_started(const QString& path);
  void recording_time(uint32_t seconds);
  void recording_stopped();
  // After Stop Record: what the file holds, naming it.
  void recording_saved(const QString& text, const QString& path);
  // A passing line for the status line.
  void notice(const QString& text);
  // A failure the person must acknowledge (`message`), and what the status
  // line says of it meanwhile (empty: nothing).
  void failed(const QString& message, const QString& status_text);

 private:
  void photo_done(bool saved, const QString& path, int error);
  void recording_failed(const QString& path, const QString& reason);
  void stop_recording();
  void say_recording_saved();

  LiveView view_;
  QString address_;
  std::function<uint64_t()> native_window_;
  QTimer photo_timer_;
  QTimer rec_timer_;
  QString rec_path_;
  QString last_recording_;
  uint32_t rec_start_tick_ = 0;
  uint32_t rec_seconds_ = 0;
  uint32_t (*tick_ms_)();
};
