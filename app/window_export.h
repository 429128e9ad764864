// WindowExport: "Export for sharing…" as the main window does it. The
// recording is exported to H.264 in MP4 next to it (export_job.h, on a
// worker thread); a progress box that leaves the window usable shows
// "Exporting NAME…" with the pictures done of the total and a Cancel button.
// At the end the status line says where the file went ("Exported: NAME.mp4 ·
// 12.3 MB", a click shows it in its folder), a cancel says so there, and a
// failure is told in a message box with its reason.
#pragma once

#include <QObject>
#include <QString>

#include "export_job.h"

class LiveStatus;
class QProgressDialog;
class QWidget;

class WindowExport : public QObject {
  Q_OBJECT

 public:
  WindowExport();
  // `window` owns the boxes; `status` is its status line. Both outlive the
  // export.
  void init(QWidget* window, LiveStatus* status);

  // Exports `avi`. While an export runs, none other starts: its progress box
  // comes to the front instead and false is returned.
  bool start(const QString& avi);
  // `last` is the recording to export (empty: none was made in this run, a
  // file dialog on `folder` offers the recordings there).
  void choose_and_start(const QString& last, const QString& folder);
  // The window closes: a running export is cancelled and waited for, and
  // leaves no file.
  void stop();

  bool running() const { return job_.running(); }
  ExportJob& job() { return job_; }
  // The progress box while an export runs (null otherwise).
  QProgressDialog* progress_box() const { return box_; }

 signals:
  // After the status line or the message box has said how it ended.
  void finished(bool ok);

 private:
  void show_progress(qint64 done, qint64 total);
  void ended(bool ok, bool cancelled, const QString& path, const QString& error);
  void close_box();

  QWidget* window_ = nullptr;
  LiveStatus* status_ = nullptr;
  ExportJob job_;
  QProgressDialog* box_ = nullptr;
};

// A file size as the status line says it: "12.3 MB", "640 kB".
QString window_export_size_text(qint64 bytes);
