// The main window on X11: a private Xvfb, Qt on its xcb platform and the
// simulated camera. The panel shows the camera's colour bars stretched over
// its whole width, turns black at Stop, shows the picture again after a new
// Start and follows a resize of the window; the X server hands clicks on the
// buttons to the window that routes them to the buttons. Skips when no Xvfb
// can be started.
#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "camsim.h"
#include "live_status.h"
#include "live_view.h"
#include "test_window_support.h"
#include "test_x11.h"
#include "velmo_dlg.h"
#include "video_panel.h"

namespace {

bool have_x_server = false;

struct Rgb {
  int r, g, b;
};

// The pattern's 75% colour bars.
const Rgb BARS[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                    {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
constexpr int TOLERANCE = 40;

int bar_of(const uint8_t rgb[3]) {
  for (int bar = 0; bar < 8; bar++) {
    const Rgb& c = BARS[bar];
    if (std::abs(rgb[0] - c.r) <= TOLERANCE && std::abs(rgb[1] - c.g) <= TOLERANCE &&
        std::abs(rgb[2] - c.b) <= TOLERANCE) {
      return bar;
    }
  }
  return -1;
}

class PanelReader {
 public:
  explicit PanelReader(VideoPanel* panel) : panel_(panel), display_(XOpenDisplay(nullptr)) {}
  ~PanelReader() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  void pixel(int x, int y, uint8_t rgb[3]) const {
    TestWindow window{display_, static_cast<unsigned long>(panel_->winId()), panel_->width(), panel_->height()};
    test_window_pixel(window, x, y, rgb);
  }
  // Every sample along the row at three fifths of the height (below the
  // pattern's counter strip), edge to edge, is one of the bars, and at least
  // six different bars show: the picture is there and fills the width.
  bool shows_bars() const {
    int w = panel_->width(), h = panel_->height();
    bool seen[8] = {};
    for (int k = 0; k < 64; k++) {
      int x = 1 + k * (w - 3) / 63;
      uint8_t rgb[3];
      pixel(x, h * 3 / 5, rgb);
      int bar = bar_of(rgb);
      if (bar < 0) return false;
      seen[bar] = true;
    }
    int kinds = 0;
    for (bool s : seen) kinds += s ? 1 : 0;
    return kinds >= 6;
  }
  bool all_black() const {
    int w = panel_->width(), h = panel_->height();
    for (int k = 0; k < 16; k++) {
      uint8_t rgb[3];
      pixel(1 + k * (w - 3) / 15, h / 2, rgb);
      if (rgb[0] > 8 || rgb[1] > 8 || rgb[2] > 8) return false;
    }
    return true;
  }

 private:
  VideoPanel* panel_;
  Display* display_;
};

// The deepest mapped X window at `point` of `top`: where the X server sends
// a click there.
Window x_window_at(Display* display, Window top, QPoint point) {
  Window at = top;
  for (;;) {
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, top, at, point.x(), point.y(), &x, &y, &child) || child == None) return at;
    at = child;
  }
}

void press(const CvelmoDlg& dialog, int id) {
  QTest::mouseClick(static_cast<QPushButton*>(dialog.control(id)), Qt::LeftButton);
}

}  // namespace

class WindowX11Test : public QObject {
  Q_OBJECT

 private slots:
  void panel_shows_the_live_picture();
  void clicks_reach_the_buttons();
  void silent_camera_dims_the_picture();
};

// A camera that falls silent: within a couple of seconds the picture is
// dimmed (no longer the bright bars, not black either), and the shown
// picture's age grows while no newer one comes.
void WindowX11Test::silent_camera_dims_the_picture() {
  if (!have_x_server) QSKIP("no X server (Xvfb) available");
  CamsimOptions options;
  options.address = "127.0.0.174";
  options.faults.silence_every_s = 60;  // pictures for 3 s, then silence
  options.faults.silence_ms = 57000;
  Camsim* camera = camsim_start(options);
  QVERIFY(camera != nullptr);
  auto dialog = std::make_unique<CvelmoDlg>(QString::fromLatin1(options.address));
  dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  PanelReader reader(dialog->video_panel());
  press(*dialog, IDC_START);
  QVERIFY(wait_for([&] { return reader.shows_bars(); }));
  QVERIFY(!dialog->live_status()->picture_dimmed());
  QVERIFY(wait_for([&] { return dialog->live_status()->picture_dimmed(); }, 60000));
  QVERIFY(wait_for([&] { return !reader.shows_bars() && !reader.all_black(); }));
  uint32_t age = dialog->controller().live_view().health().age_ms;
  QVERIFY(age >= PICTURE_FROZEN_MS);
  QVERIFY(wait_for([&] { return dialog->controller().live_view().health().age_ms >= age + 1000; }));
  dialog->close();
  camsim_stop(camera);
}

void WindowX11Test::panel_shows_the_live_picture() {
  if (!have_x_server) QSKIP("no X server (Xvfb) available");
  const char* address = "127.0.0.216";
  Camsim* camera = window_test_camera(address);
  auto dialog = std::make_unique<CvelmoDlg>(QString::fromLatin1(address));
  dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  VideoPanel* panel = dialog->video_panel();
  PanelReader reader(panel);
  QVERIFY(wait_for([&] { return reader.all_black(); }));

  press(*dialog, IDC_START);
  QVERIFY(wait_for([&] { return reader.shows_bars(); }));
  if (const char* shot = std::getenv("VELMO_TEST_SCREENSHOT")) {
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shot));
  }
  press(*dialog, IDC_STOP);
  QVERIFY(wait_for([&] { return reader.all_black(); }));

  press(*dialog, IDC_START);
  QVERIFY(wait_for([&] { return reader.shows_bars(); }));
  // The picture follows the panel to its new size.
  const QSize before = panel->size();
  dialog->resize(dialog->width() * 3 / 2, dialog->height() * 5 / 4);
  QVERIFY(wait_for([&] { return panel->width() > before.width() * 5 / 4; }));
  QVERIFY(wait_for([&] { return reader.shows_bars(); }));

  dialog->close();
  QVERIFY(!dialog->isVisible());
  camsim_stop(camera);
}

// Only the panel has a native window of its own. Were the other children
// native too, the X server would hand a click on the Record or Playback
// button to the window of the group box that lies above them.
void WindowX11Test::clicks_reach_the_buttons() {
  if (!have_x_server) QSKIP("no X server (Xvfb) available");
  auto dialog = std::make_unique<CvelmoDlg>(QStringLiteral("127.0.0.249"));
  dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  Display* display = XOpenDisplay(nullptr);
  QVERIFY(display != nullptr);
  const Window top = Window(dialog->winId());
  for (int id : {IDC_START, IDC_STOP, IDC_TAKE_PHOTO, IDC_RECORD, IDC_PLAYBACK}) {
    QWidget* button = dialog->control(id);
    QVERIFY2(button->internalWinId() == 0, qPrintable(QString("button %1 is native").arg(id)));
    QVERIFY2(x_window_at(display, top, button->geometry().center()) == top, qPrintable(QString("button %1").arg(id)));
  }
  QVERIFY(dialog->video_panel()->internalWinId() != 0);
  XCloseDisplay(display);
}

int main(int argc, char** argv) {
  have_x_server = test_x_server();
  setenv("QT_QPA_PLATFORM", have_x_server ? "xcb" : "offscreen", 1);
  // The private X server has no desktop session and so no session bus; left
  // to look for one, libdbus tries to launch one and leaks on the way.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  WindowX11Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_window_x11.moc"
