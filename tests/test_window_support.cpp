#include "test_window_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QObject>
#include <QTest>

#include "app_demo.h"
#include "camsim.h"
#include "media_files.h"

ModalCloser::ModalCloser() {
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
  timer_.start(5);
}

void ModalCloser::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible()) return;
  auto* dialog = qobject_cast<QDialog*>(modal);
  if (dialog == nullptr) return;
  Seen seen{false, modal->windowTitle(), QString(), 0, 0};
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    seen.message_box = true;
    seen.text = box->text();
    seen.buttons = int(box->buttons().size());
    seen.icon = int(box->icon());
    for (QAbstractButton* button : box->buttons()) {
      if (confirm_ && box->buttonRole(button) == QMessageBox::YesRole) {
        button->click();
        return;
      }
    }
  }
  seen_.append(seen);
  dialog->reject();
}

TestMediaDir::TestMediaDir() { media_files_set_folder(dir_.path().toStdString()); }

TestMediaDir::~TestMediaDir() { media_files_set_folder(""); }

QStringList TestMediaDir::files(const QString& suffix) const {
  return QDir(dir_.path()).entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name);
}

// The demo's camera: the one a person sees with --demo.
Camsim* window_test_camera(const char* address) {
  Camsim* camera = app_demo_start(address);
  if (camera == nullptr) QTest::qFail("the simulated camera does not start", __FILE__, __LINE__);
  return camera;
}

bool wait_for(const std::function<bool()>& condition, int timeout_ms) {
  return QTest::qWaitFor(condition, timeout_ms);
}

// Under ThreadSanitizer: Qt is not instrumented, so what its own worker
// threads (the pool that converts large images, QtTest's watchdog) do with
// memory and locks inside Qt is reported falsely. Accesses that
// uninstrumented libraries make through the sanitizer's interceptors are
// left out; everything the program's own code does is still checked. The
// tests start ffprobe (fork and exec) while threads run, which is safe.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options();
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1:die_after_fork=0"; }
