// The main window's commands: Start, Stop, Take Photo, Playback, Record and
// Close.
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include <cstring>
#include <string>

#include "app_message.h"
#include "app_preview.h"
#include "avi_repair.h"
#include "recorder.h"
#include "app_record.h"
#include "control_dialogs.h"
#include "folder_opener.h"
#include "live_status.h"
#include "live_view.h"
#include "media_files.h"
#include "rec_display.h"
#include "velmo_dlg.h"
#include "video_panel.h"

namespace {

// A message to the user and, on a line of its own, why it happened.
QString with_reason(const QString& text, const std::string& reason) {
  return reason.empty() ? text : text + QLatin1Char('\n') + QString::fromLocal8Bit(reason.c_str());
}

}  // namespace

void CvelmoDlg::on_command(int id) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      on_close(id);
      break;
    case IDC_START:
      on_start();
      break;
    case IDC_STOP:
      on_stop();
      break;
    case IDC_TAKE_PHOTO:
      on_take_photo();
      break;
    case IDC_PLAYBACK:
      on_playback();
      break;
    case IDC_RECORD:
      on_record();
      break;
    default:
      // The settings and search buttons are hidden: nothing reaches them.
      break;
  }
}

void CvelmoDlg::on_start() {
  QByteArray address = static_cast<QLineEdit*>(control(IDC_ADDRESS))->text().toUtf8();
  // Read here, on the user-interface thread: the decode thread never calls Qt.
  uint64_t native_window = video_panel()->native_window();
  if (!app_preview_start(address.constData(), native_window)) {
    app_message_box(this, tr("start preview fail, try again."));
    return;
  }
  button(IDC_START)->setEnabled(false);
  // A notice such as "Start the camera first" is answered now.
  if (live_status_->last_file().isEmpty()) status_bar_->clearMessage();
  video_panel()->set_video_active(true);
  live_status_->started(QString::fromUtf8(address));
}

void CvelmoDlg::on_stop() {
  app_preview_stop();
  photo_timer_.stop();
  video_panel()->set_video_active(false);
  button(IDC_START)->setEnabled(true);
  live_status_->stopped();
}

void CvelmoDlg::on_take_photo() {
  // Without a preview no picture can come: said at once.
  if (!app_preview_running()) {
    live_status_->notice(tr("Start the camera first"));
    return;
  }
  app_preview_request_photo();
  photo_timer_.start();
}

void CvelmoDlg::photo_done(bool saved, const QString& path, int error) {
  if (saved) {
    photo_timer_.stop();
    live_status_->photo_saved(path);
    return;
  }
  live_status_->notice(tr("The photo could not be written: %1").arg(path));
  app_message_box(this, with_reason(tr("The photo could not be written: %1").arg(path), std::strerror(error)));
}

void CvelmoDlg::record_failed(const QString& path, const QString& reason) {
  if (!app_record_running()) return;
  record_stop_path();
  QString text = tr("The recording stopped: %1 could not be written (%2).").arg(path, reason);
  live_status_->notice(text);
  app_message_box(this, text);
}

void CvelmoDlg::repair_recordings() {
  std::string line = avi_repair_summary(avi_repair_folder(media_files_folder()));
  if (!line.empty()) live_status_->notice(QString::fromStdString(line));
}

void CvelmoDlg::on_playback() {
  std::string folder;
  media_files_make_folder(&folder);  // a folder that cannot be made is the browser's to report
  if (folder.empty()) return;
  QString where = QString::fromStdString(folder);
  // The file the status line names is shown selected where the file manager
  // can do that.
  if (!folder_opener_show(where, live_status_->last_file())) {
    live_status_->notice(tr("No file manager could open the media folder: %1").arg(where));
  }
}

void CvelmoDlg::on_record() {
  if (app_record_running()) {
    record_stop_path();
    say_recording_saved();
    return;
  }
  if (!app_preview_running()) {
    live_status_->notice(tr("Start the camera first"));
    return;
  }
  if (!app_record_video_seen()) {
    live_status_->notice(tr("No picture from the camera yet: nothing to record"));
    return;
  }
  std::string path, reason;
  if (!app_record_start(&path, &reason)) {
    QString text = tr("record fail, cannot create the file %1").arg(QString::fromStdString(path));
    app_message_box(this, with_reason(text, reason));
    return;
  }
  rec_path_ = QString::fromStdString(path);
  rec_start_tick_ = tick_ms_();
  button(IDC_RECORD)->setText(tr("Stop Record"));
  rec_seconds_ = 0;
  on_timer(REC_TIMER_ID);
  rec_timer_.start(REC_TIMER_MS);
}

void CvelmoDlg::say_recording_saved() {
  std::string last;
  uint32_t pictures = 0;
  if (!app_record_saved(&last, &pictures)) return;
  uint32_t seconds = pictures / uint32_t(APP_RECORD_FPS);
  QString length = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  QString path = QString::fromStdString(last);
  live_status_->file_notice(
      tr("Recording saved: %1 · %2 · %3 pictures").arg(QFileInfo(path).fileName(), length).arg(pictures), path);
}

void CvelmoDlg::record_stop_path() {
  app_record_stop();
  rec_path_.clear();
  button(IDC_RECORD)->setText(tr("Record"));
  rec_label()->hide();
  rec_timer_.stop();
}

void CvelmoDlg::end_everything() {
  // A recording is finished first, so that its file gets its index and final
  // header; then the decode thread ends before the stream library stops.
  // A search for cameras notifies this window from its own thread: it is
  // stopped and joined before the window goes away.
  control_dialogs_stop_search();
  if (app_record_running()) record_stop_path();
  app_preview_stop();
  video_panel()->set_video_active(false);
}

void CvelmoDlg::use_camera(const QString& address) {
  bool was_live = app_preview_running();
  if (was_live) on_stop();
  auto* field = static_cast<QLineEdit*>(control(IDC_ADDRESS));
  if (control_dialogs_use_address(address)) {
    field->setText(address.trimmed());
    remember_camera(address.trimmed());
  }
  if (was_live) on_start();
}

void CvelmoDlg::on_close(int id) {
  end_everything();
  QDialog::done(id);
}
