#include "app_autopilot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_language.h"
#include "camsim.h"
#include "cmd_dialog.h"
#include "control_dialogs.h"
#include "find_cameras_dialog.h"
#include "live_status.h"
#include "live_view.h"
#include "main_template.h"
#include "media_files.h"
#include "velmo_dlg.h"

namespace {

namespace fs = std::filesystem;

constexpr int VIDEO_WAIT_MS = 15000;
constexpr int POLL_MS = 100;
// An address inside the loopback range where no camera answers.
constexpr const char* SILENT_CAMERA = "127.0.0.2";
// A camera that sends pictures for 3 s, then falls silent for 11 s.
constexpr const char* FALTERING_CAMERA = "127.0.0.3";
// The loopback network "Find cameras…" searches.
constexpr const char* SEARCH_BASE = "127.0.0.0";

void press(CvelmoDlg* dialog, int id, const char* caption) {
  auto* button = qobject_cast<QAbstractButton*>(dialog->control(id));
  printf("autopilot: %s\n", caption);
  if (button != nullptr) button->click();
}

// What the screen shows of `widget`'s window, SDL's picture in the panel
// included, saved as screen-NAME-LANGUAGE.png in the media folder.
void screenshot(QWidget* widget, const std::string& name) {
  static const char* language = app_language_choose(QLocale::system().uiLanguages()) == APP_LANGUAGE_CHINESE ? "zh" : "en";
  std::error_code ignored;
  fs::create_directories(media_files_folder(), ignored);
  std::string path = (fs::path(media_files_folder()) / ("screen-" + name + "-" + language + ".png")).string();
  QRect frame = widget->frameGeometry();
  QScreen* screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (shot.save(QString::fromStdString(path), "PNG")) {
    printf("screenshot: %s\n", path.c_str());
  } else {
    printf("autopilot: the screenshot %s could not be saved\n", path.c_str());
  }
}

// Runs `steps` on the event loop of the modal dialog open at the time: each
// one `ms` after the one before.
void in_modal(QWidget* context, std::vector<std::pair<int, std::function<void()>>> steps) {
  int at = 0;
  for (auto& [ms, step] : steps) {
    at += ms;
    QTimer::singleShot(at, context, step);
  }
}

// The modal box or dialog open over the main window, or null.
QWidget* over_main(QWidget* main) {
  QWidget* modal = QApplication::activeModalWidget();
  return modal != main ? modal : nullptr;
}

// The modal box or dialog on top: photographed as `name` (null: not), and
// closed when `close` says so.
void shoot(QWidget* main, const char* name, bool close) {
  if (QWidget* box = over_main(main)) {
    if (name != nullptr) screenshot(box, name);
    if (close) box->close();
  }
}

// Clicks a button of the modal dialog on top, from its own event loop (the
// click may open a box of its own).
void click_in_modal(QWidget* main, const char* name) {
  QTimer::singleShot(0, main, [main, name] {
    if (QWidget* modal = over_main(main)) {
      if (auto* button = modal->findChild<QPushButton*>(QString::fromLatin1(name))) button->click();
    }
  });
}

// Answers the question on top with the button that acts.
void answer_yes(QWidget* main) {
  if (auto* box = qobject_cast<QMessageBox*>(over_main(main))) {
    for (QAbstractButton* button : box->buttons()) {
      if (box->buttonRole(button) == QMessageBox::YesRole) {
        button->click();
        return;
      }
    }
  }
}

// Prints what the run left in the media folder.
void report(fs::file_time_type since) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(media_files_folder(), error)) {
    if (!entry.is_regular_file() || entry.last_write_time(error) < since) continue;
    std::string ext = entry.path().extension().string();
    const char* kind = ext == ".jpg" ? "photo" : ext == ".avi" ? "recording" : nullptr;
    if (kind != nullptr) printf("%s: %s\n", kind, entry.path().c_str());
  }
}

// The steps run one after another on the window's event loop. A step calls
// `next` when it is done, at once or later.
struct Pilot {
  using Step = std::function<void(const std::function<void()>& next)>;
  std::vector<Step> steps;
  size_t at = 0;

  void run(const std::shared_ptr<Pilot>& self) {
    if (at >= steps.size()) return;
    Step step = steps[at++];
    step([self] { self->run(self); });
  }
};

Pilot::Step after(QWidget* context, int ms, std::function<void()> action) {
  return [context, ms, action = std::move(action)](const std::function<void()>& next) {
    QTimer::singleShot(ms, context, [action, next] {
      action();
      next();
    });
  };
}

// Waits until `ready` holds (or `give_up_ms` passed; `missed` is then said).
Pilot::Step until(QWidget* context, std::function<bool()> ready, int give_up_ms, const char* missed) {
  return [=](const std::function<void()>& next) {
    auto waited = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=] {
      if (ready()) {
        next();
      } else if (*waited >= give_up_ms) {
        printf("autopilot: %s\n", missed);
        next();
      } else {
        *waited += POLL_MS;
        QTimer::singleShot(POLL_MS, context, *poll);
      }
    };
    (*poll)();
  };
}

}  // namespace

void app_autopilot_start(CvelmoDlg* dialog, int record_ms) {
  auto since = fs::file_time_type::clock::now() - std::chrono::seconds(1);
  auto pilot = std::make_shared<Pilot>();
  auto video = [dialog] { return dialog->controller().live_view().video_width() > 0; };
  const bool health_before = dialog->link_health_shown();
  const QString camera = dialog->camera_address();
  auto faltering = std::make_shared<Camsim*>(nullptr);
  pilot->steps = {
      after(dialog, 500, [dialog] { screenshot(dialog, "idle"); }),
      // Take Photo before Start says what to do first.
      after(dialog, 0, [dialog] { press(dialog, IDC_TAKE_PHOTO, "Take Photo (not started)"); }),
      after(dialog, 300, [dialog] { screenshot(dialog, "start-first"); }),
      after(dialog, 0, [dialog] {
        dialog->set_link_health_shown(true);
        press(dialog, IDC_START, "Start");
      }),
      until(dialog, video, VIDEO_WAIT_MS, "no video arrived"),
      // Two refreshes of the status line and the figures over the picture.
      after(dialog, 1200, [dialog] { screenshot(dialog, "live"); }),
      after(dialog, 0, [dialog] { press(dialog, IDC_TAKE_PHOTO, "Take Photo"); }),
      until(dialog, [dialog] { return !dialog->status_bar()->currentMessage().isEmpty(); }, 3000,
            "no word of the photo"),
      after(dialog, 200, [dialog] { screenshot(dialog, "photo"); }),
      after(dialog, 300, [dialog] { press(dialog, IDC_RECORD, "Record"); }),
      after(dialog, record_ms / 2, [dialog] { screenshot(dialog, "recording"); }),
      // Full screen while recording: the REC indicator over the picture.
      after(dialog, 0, [dialog] { dialog->set_picture_fullscreen(true); }),
      after(dialog, record_ms / 2 + 1000, [dialog] { screenshot(dialog, "fullscreen-recording"); }),
      after(dialog, 0, [dialog] { dialog->set_picture_fullscreen(false); }),
      // Stop while recording: the REC label counts on and says no picture
      // goes into the file.
      after(dialog, 300, [dialog] { press(dialog, IDC_STOP, "Stop (recording goes on)"); }),
      after(dialog, 1500, [dialog] { screenshot(dialog, "recording-no-picture"); }),
      after(dialog, 0, [dialog] { press(dialog, IDC_START, "Start"); }),
      until(dialog, video, VIDEO_WAIT_MS, "no video arrived"),
      after(dialog, 300, [dialog] { press(dialog, IDC_RECORD, "Stop Record"); }),
      after(dialog, 300, [dialog] { screenshot(dialog, "recording-saved"); }),
      // The settings dialog runs modally: it is photographed, Reboot asks
      // first (cancelled), a short name is refused with its rule, and it is
      // closed, all from the event loops it and its boxes run.
      after(dialog, 500, [dialog] {
        in_modal(dialog, {{800, [dialog] { shoot(dialog, "settings", false); }},
                          {0, [dialog] { click_in_modal(dialog, "1017"); }},
                          {800, [dialog] { shoot(dialog, "settings-reboot", true); }},
                          {300,
                           [dialog] {
                             if (QWidget* modal = over_main(dialog)) {
                               if (auto* name = modal->findChild<QLineEdit*>(QStringLiteral("1004")))
                                 name->setText(QStringLiteral("abc"));
                             }
                           }},
                          {0, [dialog] { click_in_modal(dialog, "1005"); }},
                          {800, [dialog] { shoot(dialog, "settings-refusal", true); }},
                          {300, [dialog] { shoot(dialog, nullptr, true); }}});
        const LiveView& view = dialog->controller().live_view();
        control_dialogs_run_settings(dialog, dialog->camera_address(), QSize(view.video_width(), view.video_height()));
      }),
      // A camera that falls silent: the picture is dimmed and says for how long.
      after(dialog, 300, [dialog, faltering] {
        CamsimOptions options;
        options.address = FALTERING_CAMERA;
        options.faults.silence_every_s = 14;
        options.faults.silence_ms = 11000;
        *faltering = camsim_start(options);
        press(dialog, IDC_STOP, "Stop");
        dialog->use_camera(QString::fromLatin1(FALTERING_CAMERA));
        press(dialog, IDC_START, "Start (a camera that falls silent)");
      }),
      until(dialog, [dialog] { return dialog->live_status()->picture_dimmed(); }, VIDEO_WAIT_MS,
            "the picture was not dimmed"),
      after(dialog, 1500, [dialog] { screenshot(dialog, "frozen"); }),
      // Find cameras on loopback: one sweep, then the count; Join network
      // asks first (cancelled).
      after(dialog, 0, [dialog] {
        in_modal(dialog, {{500, [] {}},
                          {0, [dialog] { click_in_modal(dialog, "search"); }},
                          {FIND_CAMERAS_SWEEP_MS + 800, [dialog] { shoot(dialog, "find-cameras", false); }},
                          {0,
                           [dialog] {
                             if (QWidget* modal = over_main(dialog)) {
                               auto* found = modal->findChild<QListWidget*>(QStringLiteral("found"));
                               if (found != nullptr && found->count() > 0) found->setCurrentRow(found->count() - 1);
                               if (auto* name = modal->findChild<QLineEdit*>(QStringLiteral("station_name")))
                                 name->setText(QStringLiteral("HomeNet"));
                               if (auto* word = modal->findChild<QLineEdit*>(QStringLiteral("station_password")))
                                 word->setText(QStringLiteral("secret123"));
                             }
                           }},
                          {0, [dialog] { click_in_modal(dialog, "use"); }},
                          {300, [dialog] { click_in_modal(dialog, "station"); }},
                          {800, [dialog] { shoot(dialog, "join-network", true); }},
                          // Asked again and answered: what to do next.
                          {300, [dialog] { click_in_modal(dialog, "station"); }},
                          {800, [dialog] { answer_yes(dialog); }},
                          {1500, [dialog] { shoot(dialog, "join-network-sent", true); }},
                          {300, [dialog] { shoot(dialog, nullptr, true); }}});
        ControlDialogHooks hooks;
        hooks.search_base = QString::fromLatin1(SEARCH_BASE);
        hooks.camera = [dialog] { return dialog->camera_address(); };
        hooks.address_picked = [dialog](const QString& address) { dialog->use_camera(address); };
        control_dialogs_run_find_cameras(dialog, hooks);
      }),
      // A camera that does not answer: the status line says so after 3 s.
      after(dialog, 300, [dialog, faltering] {
        press(dialog, IDC_STOP, "Stop");
        camsim_stop(*faltering);
        *faltering = nullptr;
        dialog->use_camera(QString::fromLatin1(SILENT_CAMERA));
        press(dialog, IDC_START, "Start (no camera there)");
      }),
      after(dialog, 4000, [dialog] { screenshot(dialog, "no-answer"); }),
      after(dialog, 0, [dialog, since, camera, health_before] {
        press(dialog, IDC_STOP, "Stop");
        dialog->use_camera(camera);
        dialog->set_link_health_shown(health_before);
        report(since);
        dialog->reject();
      }),
  };
  pilot->run(pilot);
}
