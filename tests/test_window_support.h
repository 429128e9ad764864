// Helpers of the window tests (QtTest, offscreen platform): closing the
// message boxes and dialogs the window opens modally, a media folder of the
// test's own, and the simulated camera on an address of the test's own.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

struct Camsim;

// Watches for modal dialogs while it lives: each one that opens is noted and
// closed at once (rejected), so that nothing blocks the test. Message boxes
// are noted with their title and text. A question (a box with a button of
// the yes role) is answered with that button, and not noted, when `confirm`
// is set.
class ModalCloser {
 public:
  ModalCloser();
  void set_confirm(bool confirm) { confirm_ = confirm; }
  ModalCloser(const ModalCloser&) = delete;
  ModalCloser& operator=(const ModalCloser&) = delete;

  struct Seen {
    bool message_box;
    QString title;
    QString text;  // a message box's text
    int buttons;   // a message box's buttons
    int icon;      // a message box's icon (QMessageBox::Icon)
  };
  const QList<Seen>& seen() const { return seen_; }

 private:
  void poll();
  QList<Seen> seen_;
  QTimer timer_;
  bool confirm_ = false;
};

// A fresh media folder for the test; the program's media folder points at
// it while the object lives.
class TestMediaDir {
 public:
  TestMediaDir();
  ~TestMediaDir();
  QString path() const { return dir_.path(); }
  // The files in it with `suffix` (".jpg", ".avi"), sorted.
  QStringList files(const QString& suffix) const;

 private:
  QTemporaryDir dir_;
};

// The simulated camera on `address` (127.0.0.210-249 in these tests), a
// 640 x 480 pattern at 30 frames a second; fails the test when it cannot
// start. Stopped with camsim_stop.
Camsim* window_test_camera(const char* address);

// Processes events until `condition` holds or `timeout_ms` passes; its last
// value. Bounds are generous: no timing is tested.
bool wait_for(const std::function<bool()>& condition, int timeout_ms = 20000);
