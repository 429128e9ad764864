#include "velmo_app.h"

#include <QPoint>
#include <QTimer>

#include "app_autopilot.h"
#include "app_demo.h"
#include "app_icon.h"
#include "app_language.h"
#include "app_message.h"
#include "app_settings.h"
#include "app_signals.h"
#include "media_files.h"
#include "velmo_dlg.h"

CvelmoApp::CvelmoApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromLatin1(APP_NAME));
  setWindowIcon(app_icon());
  // The .desktop file's name, so that desktops match the window to it.
  setDesktopFileName(QStringLiteral("velmo"));
}

int CvelmoApp::init_instance(const AppOptions& given) {
  app_language_install();
  // The command line first, then what the last run left.
  AppOptions options = given;
  AppSettings saved = app_settings_load();
  app_settings_apply(saved, &options);
  if (!options.media_dir.empty()) media_files_set_folder(options.media_dir);
  Camsim* demo = nullptr;
  if (options.demo) {
    demo = app_demo_start(options.camera.c_str());
    if (demo == nullptr) return 1;
  }
  {
    CvelmoDlg dialog(QString::fromStdString(options.camera));
    // The demo's simulated camera is no camera to come back to.
    dialog.set_remember_camera(!options.demo);
    dialog.set_simulated_camera(options.demo);
    // With several windows each names its camera: one started by New window,
    // and (once it has started one) the window that did. A window alone
    // keeps the program's caption.
    dialog.set_title_names_camera(options.new_window);
    QStringList passed_on;
    for (const std::string& option : app_options_passed_on(given)) passed_on << QString::fromStdString(option);
    dialog.set_passed_on_options(passed_on);
    dialog.restore_window_geometry();
    // Not exactly over the window that opened it.
    if (options.new_window) dialog.move(dialog.pos() + QPoint(48, 48));
    dialog.repair_recordings();
    app_signals_route(&dialog, [&dialog] { dialog.close_everything(); });
    if (options.autopilot) app_autopilot_start(&dialog);
    if (options.start && !options.autopilot) {
      QTimer::singleShot(0, &dialog, &CvelmoDlg::start);
    }
    dialog.exec();
    dialog.save_window_geometry();
  }
  // The window has ended the preview: the camera may go.
  app_demo_stop(demo);
  return 0;
}
