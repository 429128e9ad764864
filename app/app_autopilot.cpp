#include "app_autopilot.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app_preview.h"
#include "live_view.h"
#include "main_template.h"
#include "media_files.h"
#include "velmo_dlg.h"

namespace {

namespace fs = std::filesystem;

constexpr int VIDEO_WAIT_MS = 15000;
constexpr int POLL_MS = 100;

void press(CvelmoDlg* dialog, int id, const char* caption) {
  auto* button = qobject_cast<QAbstractButton*>(dialog->control(id));
  printf("autopilot: %s\n", caption);
  if (button != nullptr) button->click();
}

// Calls `then` once video has been decoded, or `give_up` after a while.
void wait_for_video(int waited_ms, std::function<void()> then, std::function<void()> give_up) {
  if (app_live_view().video_width() > 0) {
    then();
  } else if (waited_ms >= VIDEO_WAIT_MS) {
    give_up();
  } else {
    QTimer::singleShot(POLL_MS, [=] { wait_for_video(waited_ms + POLL_MS, then, give_up); });
  }
}

// The window as the screen shows it, SDL's picture in the panel included.
void screenshot(CvelmoDlg* dialog) {
  std::string path;
  if (!media_files_create(".png", &path)) {
    printf("autopilot: no screenshot, %s cannot be created\n", path.c_str());
    return;
  }
  QRect frame = dialog->frameGeometry();
  QScreen* screen = dialog->screen() != nullptr ? dialog->screen() : QGuiApplication::primaryScreen();
  QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (!shot.save(QString::fromStdString(path), "PNG")) printf("autopilot: the screenshot could not be saved\n");
}

// Prints what the run left in the media folder.
void report(fs::file_time_type since) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(media_files_folder(), error)) {
    if (!entry.is_regular_file() || entry.last_write_time(error) < since) continue;
    std::string ext = entry.path().extension().string();
    const char* kind = ext == ".jpg" ? "photo" : ext == ".avi" ? "recording" : ext == ".png" ? "screenshot" : nullptr;
    if (kind != nullptr) printf("%s: %s\n", kind, entry.path().c_str());
  }
}

}  // namespace

void app_autopilot_start(CvelmoDlg* dialog, int record_ms) {
  auto since = fs::file_time_type::clock::now() - std::chrono::seconds(1);
  auto finish = [dialog, since] {
    press(dialog, IDC_STOP, "Stop");
    report(since);
    dialog->on_command(IDCANCEL);
  };
  QTimer::singleShot(500, dialog, [=] {
    press(dialog, IDC_START, "Start");
    wait_for_video(
        0,
        [=] {
          press(dialog, IDC_TAKE_PHOTO, "Take Photo");
          QTimer::singleShot(500, dialog, [=] {
            press(dialog, IDC_RECORD, "Record");
            QTimer::singleShot(record_ms, dialog, [=] {
              screenshot(dialog);
              press(dialog, IDC_RECORD, "Stop Record");
              QTimer::singleShot(300, dialog, finish);
            });
          });
        },
        [=] {
          printf("autopilot: no video arrived\n");
          finish();
        });
  });
}
