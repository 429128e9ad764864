/*
 * Runs an ExportJob behind a non-modal progress box and reports how it ended. The constructor
 * wires the job's progress and end to this object; init must come before start, because the box's
 * parent and the status line it reports to are set there. While the job runs, show_progress moves
 * the bar, and ended closes the box before saying the result.
 */
#include "window_export.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QWidget>

#include <algorithm>

#include "app_message.h"
#include "live_status.h"
#include "window_text.h"

WindowExport::WindowExport() {
  connect(&job_, &ExportJob::progress, this, &WindowExport::show_progress);
  connect(&job_, &ExportJob::finished, this, &WindowExport::ended);
}

void WindowExport::init(QWidget* window, LiveStatus* status) {
  window_ = window;
  status_ = status;
}

bool WindowExport::start(const QString& avi) {
  // A second export while one runs starts nothing; it only brings the open box forward.
  if (job_.running()) {
    if (box_ != nullptr) {
      box_->raise();
      box_->activateWindow();
    }
    return false;
  }
  if (!job_.start(avi)) return false;
  box_ = new QProgressDialog(window_);
  box_->setWindowTitle(WindowText::tr("Export for sharing"));
  box_->setLabelText(WindowText::tr("Exporting %1…").arg(QFileInfo(avi).fileName()));
  box_->setCancelButtonText(WindowText::tr("Cancel"));
  auto* bar = new QProgressBar(box_);
  bar->setFormat(QStringLiteral("%v / %m"));
  box_->setBar(bar);
  // Busy until the first progress names the total.
  box_->setRange(0, 0);
  box_->setWindowModality(Qt::NonModal);
  // Without these, the box would reset or close on its own when the value reaches the maximum;
  // only close_box ends it.
  box_->setAutoReset(false);
  box_->setAutoClose(false);
  box_->setMinimumDuration(0);
  // Cancel, Esc and the close box all cancel.
  connect(box_, &QProgressDialog::canceled, &job_, &ExportJob::cancel);
  box_->show();
  return true;
}

void WindowExport::choose_and_start(const QString& last, const QString& folder) {
  QString avi = last;
  // With no recording from this run, or its file gone, the user picks one; cancelling the picker
  // gives an empty path and nothing starts.
  if (avi.isEmpty() || !QFileInfo::exists(avi)) {
    avi = QFileDialog::getOpenFileName(window_, WindowText::tr("Export for sharing"), folder,
                                       WindowText::tr("Recordings (*.avi)"));
  }
  if (!avi.isEmpty()) start(avi);
}

void WindowExport::stop() {
  job_.stop();
  close_box();
}

void WindowExport::show_progress(qint64 done, qint64 total) {
  if (box_ == nullptr) return;
  if (total > 0 && box_->maximum() != total) box_->setRange(0, int(total));
  // A total of 0 or less keeps the bar busy; done is clamped, so 120 of 100 shows 100.
  if (total > 0) box_->setValue(int(std::min(done, total)));
}

void WindowExport::ended(bool ok, bool cancelled, const QString& path, const QString& error) {
  close_box();
  QString name = QFileInfo(path).fileName();
  if (ok) {
    status_->file_notice(
        WindowText::tr("Exported: %1 · %2").arg(name, window_export_size_text(QFileInfo(path).size())), path);
  } else if (cancelled) {
    status_->notice(WindowText::tr("Export cancelled"));
  } else {
    app_message_box(window_, WindowText::tr("Could not export the recording.") + QLatin1Char('\n') + error);
  }
  emit finished(ok);
}

void WindowExport::close_box() {
  if (box_ == nullptr) return;
  // Closing the box says canceled: nothing is left to cancel.
  box_->disconnect(&job_);
  box_->close();
  box_->deleteLater();
  box_ = nullptr;
}

QString window_export_size_text(qint64 bytes) {
  // At 100000 bytes and up: 1234567 gives "1.2 MB". Below, kB round up: 99999 gives 100 kB, 1
  // gives 1 kB.
  if (bytes >= 100000) return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
  return QStringLiteral("%1 kB").arg((bytes + 999) / 1000);
}
