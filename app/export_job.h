// ExportJob: one recording exported for sharing (recording_export.h) on a
// worker thread of its own, so that the window stays responsive. Progress
// and the end are said on the thread that owns the job (the user-interface
// thread), through queued calls; progress coalesces, so a fast encoder does
// not flood the event loop.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

#include "recording_export.h"

class ExportJob : public QObject {
  Q_OBJECT

 public:
  explicit ExportJob(QObject* parent = nullptr);
  // Cancels an export still running and waits for its thread.
  ~ExportJob() override;

  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  // Starts exporting `avi`; false when an export runs already.
  bool start(const QString& avi, ExportContainer container = ExportContainer::mp4);
  // True from start() until `finished` has been said (or stop()).
  bool running() const { return worker_.joinable(); }
  // The recording being exported (empty: none).
  QString source() const { return source_; }

 public slots:
  // Asks the running export to give up; `finished` follows with
  // `cancelled` set, and no file is left. Harmless when none runs.
  void cancel();
  // Cancels and waits for the thread; nothing is said afterwards (the
  // window is going away).
  void stop();

 signals:
  // Pictures done so far, of `total` (0: not known).
  void progress(qint64 done, qint64 total);
  // The export ended: `path` is the file made when `ok`; `error` says why it
  // failed, for a person (empty when ok or cancelled).
  void finished(bool ok, bool cancelled, const QString& path, const QString& error);

 private:
  void say_progress();
  void done(const ExportResult& result);

  std::thread worker_;
  QString source_;
  std::atomic<bool> cancel_{false};
  // The latest progress, and whether a call to say it is on its way.
  std::atomic<int64_t> done_{0};
  std::atomic<int64_t> total_{0};
  std::atomic<bool> progress_pending_{false};
};
