#include "export_job.h"

#include <QCoreApplication>
#include <QEvent>

ExportJob::ExportJob(QObject* parent) : QObject(parent) {}

ExportJob::~ExportJob() { stop(); }

bool ExportJob::start(const QString& avi, ExportContainer container) {
  if (running()) return false;
  source_ = avi;
  cancel_ = false;
  done_ = 0;
  total_ = 0;
  progress_pending_ = false;
  std::string path = avi.toStdString();
  worker_ = std::thread([this, path, container] {
    ExportResult result = export_recording(path, container, [this](int64_t done, int64_t total) {
      done_ = done;
      total_ = total;
      // One call on its way at a time; it reads the latest figures.
      if (!progress_pending_.exchange(true)) {
        QMetaObject::invokeMethod(this, [this] { say_progress(); }, Qt::QueuedConnection);
      }
      return !cancel_.load();
    });
    QMetaObject::invokeMethod(this, [this, result] { done(result); }, Qt::QueuedConnection);
  });
  return true;
}

void ExportJob::cancel() {
  if (running()) cancel_ = true;
}

void ExportJob::stop() {
  if (!running()) return;
  cancel_ = true;
  worker_.join();
  // What the thread posted before it ended is not said any more.
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  source_.clear();
}

void ExportJob::say_progress() {
  progress_pending_ = false;
  if (running()) emit progress(done_.load(), total_.load());
}

void ExportJob::done(const ExportResult& result) {
  // The thread's last act was to post this call.
  worker_.join();
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  source_.clear();
  emit finished(result.ok, result.cancelled, QString::fromStdString(result.path),
                QString::fromStdString(result.error));
}
