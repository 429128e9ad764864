/*
 * Drives the live view for the main window and turns what happens into signals. start, stop and
 * use_camera manage the preview; take_photo and toggle_recording arm the photo and recording
 * timers. The callbacks set in the constructor carry the decode thread's results back as queued
 * calls onto this object's thread. A recording runs exactly while rec_path_ is non-empty: from a
 * successful app_record_start until stop_recording. end_everything and the destructor finish the
 * recording before the view stops.
 */
#include "live_controller.h"

#include <QFileInfo>

#include <cstring>
#include <string>

#include "app_record.h"
#include "control_dialogs.h"
#include "log.h"
#include "platform.h"
#include "rec_display.h"
#include "window_text.h"
#include "recorder.h"

namespace {

// A message to the user and, on a line of its own, why it happened.
QString with_reason(const QString& text, const std::string& reason) {
  // An empty reason leaves the text unchanged; the reason is read as local 8-bit text.
  return reason.empty() ? text : text + QLatin1Char('\n') + QString::fromLocal8Bit(reason.c_str());
}

}  // namespace

LiveController::LiveController(const QString& camera_address, std::function<uint64_t()> native_window,
                               QObject* parent)
    : QObject(parent), address_(camera_address), native_window_(std::move(native_window)), tick_ms_(platform_tick_ms) {

  // A photo is written on the decode thread; it is heard of here.
  view_.photo().set_done([this](bool saved, const std::string& path, int error) {
    // The path is copied into a QString before queuing, since the reference it arrives as need not
    // outlive this callback.
    QString file = QString::fromStdString(path);
    QMetaObject::invokeMethod(this, [this, saved, file, error] { photo_done(saved, file, error); },
                              Qt::QueuedConnection);
  });
  // A recording that cannot write ends on the decode thread; it is heard of
  // here.
  view_.recorder().set_failure_callback(
      [](const RecorderFailure& failure, void* user) {
        // `user` is the `this` passed as the second argument below.
        auto* self = static_cast<LiveController*>(user);
        QString path = QString::fromStdString(failure.path), reason = QString::fromStdString(failure.reason);
        QMetaObject::invokeMethod(self, [self, path, reason] { self->recording_failed(path, reason); },
                                  Qt::QueuedConnection);
      },
      this);
  photo_timer_.setSingleShot(true);
  photo_timer_.setInterval(PHOTO_WAIT_MS);
  connect(&photo_timer_, &QTimer::timeout, this, [this] {
    // When the single-shot wait ends, a request still pending is withdrawn by cancel() and the
    // notice says so; if cancel() returns false, nothing is said.
    if (view_.photo().cancel()) emit notice(WindowText::tr("No picture arrived: no photo was taken."));
  });
  rec_timer_.setInterval(REC_TIMER_MS);
  connect(&rec_timer_, &QTimer::timeout, this, &LiveController::tick_recording);
}

LiveController::~LiveController() {
  // The recording is ended without stop_recording, so no signals are emitted during destruction.
  if (recording()) app_record_stop(view_);
  view_.stop();
  // The decode thread has ended: nothing calls back any more.
  view_.photo().set_done(nullptr);
  view_.recorder().set_failure_callback(nullptr, nullptr);
}

bool LiveController::start() {
  QByteArray address = address_.toUtf8();
  // Read here, on the user-interface thread: the decode thread never calls Qt.
  uint64_t window = native_window_ ? native_window_() : 0;
  if (!view_.start(address.constData(), window)) {
    // The empty status text leaves the status line as it is; only the acknowledged message
    // appears.
    emit failed(WindowText::tr("start preview fail, try again."), QString());
    return false;
  }
  emit started(address_);
  return true;
}

void LiveController::stop() {
  view_.stop();
  photo_timer_.stop();
  emit stopped();
}

bool LiveController::use_camera(const QString& address) {
  // The preview is restarted even when the address is refused, and then it runs on the old
  // address.
  bool was_live = running();
  if (was_live) stop();
  bool used = control_dialogs_address_valid(address);
  if (!used) LOG_WARN("not an IPv4 address: %s\n", address.trimmed().toLatin1().constData());
  if (used) {
    // Stored trimmed, so whitespace around the typed address never reaches the view.
    address_ = address.trimmed();
    emit camera_changed(address_);
  }
  if (was_live) start();
  return used;
}

bool LiveController::take_photo() {
  // Without a preview no picture can come: said at once.
  if (!running()) {
    emit notice(WindowText::tr("Start the camera first"));
    return false;
  }
  view_.photo().request();
  LOG_INFO(" F: velmoDlg,\tL: %d: Your pressed the take photo button. \n", 734);
  // Starting the timer again restarts the wait, so a second Take Photo gets a full PHOTO_WAIT_MS.
  photo_timer_.start();
  return true;
}

void LiveController::photo_done(bool saved, const QString& path, int error) {
  if (saved) {
    photo_timer_.stop();
    emit photo_saved(path);
    return;
  }
  QString text = WindowText::tr("The photo could not be written: %1").arg(path);
  // The status line gets the text without the system's error string; only the acknowledged message
  // adds it.
  emit failed(with_reason(text, std::strerror(error)), text);
}

bool LiveController::toggle_recording() {
  if (recording()) {
    stop_recording();
    say_recording_saved();
    return true;
  }
  if (!running()) {
    emit notice(WindowText::tr("Start the camera first"));
    return false;
  }
  // A width below 1 is taken to mean that no picture has been decoded yet.
  if (view_.video_width() < 1) {
    emit notice(WindowText::tr("No picture from the camera yet: nothing to record"));
    return false;
  }
  std::string path, reason;
  if (!app_record_start(view_, &path, &reason)) {
    QString text = WindowText::tr("record fail, cannot create the file %1").arg(QString::fromStdString(path));
    emit failed(with_reason(text, reason), QString());
    return false;
  }
  rec_path_ = QString::fromStdString(path);
  // Read through tick_ms_, so a clock set with set_tick_source drives the elapsed seconds.
  rec_start_tick_ = tick_ms_();
  rec_seconds_ = 0;
  emit recording_started(rec_path_);
  // Called once at once, so the starting time is said without waiting REC_TIMER_MS for the first
  // tick.
  tick_recording();
  rec_timer_.start();
  return true;
}

void LiveController::tick_recording() {
  rec_seconds_ = rec_elapsed_seconds(rec_start_tick_, tick_ms_());
  emit recording_time(rec_seconds_);
}

void LiveController::recording_failed(const QString& path, const QString& reason) {
  // A failure queued after the recording had already stopped, by Stop Record or by an earlier
  // failure, is dropped.
  if (!recording()) return;
  stop_recording();
  QString text = WindowText::tr("The recording stopped: %1 could not be written (%2).").arg(path, reason);
  emit failed(text, text);
}

void LiveController::stop_recording() {
  app_record_stop(view_);
  rec_path_.clear();
  rec_timer_.stop();
  emit recording_stopped();
}

void LiveController::say_recording_saved() {
  std::string last;
  uint32_t pictures = 0;
  // Nothing is said when app_record_saved reports no file.
  if (!app_record_saved(view_, &last, &pictures)) return;
  // The length comes from the picture count, not wall time: if APP_RECORD_FPS were 25, 1530
  // pictures would give 61 s, shown as 1:01.
  uint32_t seconds = pictures / uint32_t(APP_RECORD_FPS);
  QString length = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  QString path = QString::fromStdString(last);
  last_recording_ = path;
  emit recording_saved(
      WindowText::tr("Recording saved: %1 · %2 · %3 pictures").arg(QFileInfo(path).fileName(), length).arg(pictures), path);
}

void LiveController::end_everything() {
  // A recording is finished first, so that its file gets its index and final
  // header; then the decode thread ends before the stream library stops.
  if (recording()) stop_recording();
  view_.stop();
  photo_timer_.stop();
}
