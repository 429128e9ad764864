// The main window's commands against the simulated camera, under the
// offscreen platform (nothing is drawn; frames are decoded, photographed and
// recorded all the same): Start and Stop in every order, a Start the stream
// library refuses, Take Photo, Record across Stop, and closing the window
// while previewing and while recording. Each test has its own camera address.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "camsim.h"
#include "cmd_dialog.h"
#include "device_search.h"
#include "find_cameras_dialog.h"
#include "live_status.h"
#include "live_view.h"
#include "rec_display.h"
#include "stream_context.h"
#include "support/file_size_limit.h"
#include "test_window_support.h"
#include "velmo_dlg.h"
#include "zudared.h"

namespace {

std::unique_ptr<CvelmoDlg> open_window(const char* address) {
  auto dialog = std::make_unique<CvelmoDlg>(QString::fromLatin1(address));
  dialog->show();
  if (!QTest::qWaitForWindowExposed(dialog.get())) qWarning("the window was not exposed");
  return dialog;
}

void press(const CvelmoDlg& dialog, int id) {
  QTest::mouseClick(static_cast<QPushButton*>(dialog.control(id)), Qt::LeftButton);
}

bool start_enabled(const CvelmoDlg& dialog) { return dialog.control(IDC_START)->isEnabled(); }

QString record_caption(const CvelmoDlg& dialog) { return static_cast<QPushButton*>(dialog.control(IDC_RECORD))->text(); }

// True once the window's live view has seen a picture size.
std::function<bool()> video_seen(const CvelmoDlg& dialog) {
  return [&dialog] { return dialog.controller().live_view().video_width() > 0; };
}

// Frames the camera has made so far.
uint64_t frames_made(const Camsim* camera) { return camsim_stats(camera).frames_made; }

struct CameraGuard {
  explicit CameraGuard(const char* address) : camera(window_test_camera(address)) {}
  ~CameraGuard() { camsim_stop(camera); }
  Camsim* camera;
};

uint32_t le32_at(const QByteArray& b, qsizetype at) {
  auto u = [&](qsizetype i) { return uint32_t(uint8_t(b[at + i])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

// The number of pictures in a finished recording: its index must end the
// file and agree with the header's frame count. -1 when it is not finished.
int finished_pictures(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  QByteArray b = file.readAll();
  if (b.size() < 2056 || !b.startsWith("RIFF") || le32_at(b, 4) != uint32_t(b.size() - 8)) return -1;
  qsizetype index_at = 2044 + qsizetype(le32_at(b, 2040));
  if (index_at + 8 > b.size() || b.mid(index_at, 4) != "idx1") return -1;
  uint32_t count = le32_at(b, index_at + 4) / 16;
  if (index_at + 8 + qsizetype(count) * 16 != b.size() || le32_at(b, 48) != count) return -1;
  return int(count);
}

// Pictures ffprobe reads from `path`, or -2 without ffprobe.
int ffprobe_pictures(const QString& path) {
  QString ffprobe = QStandardPaths::findExecutable("ffprobe");
  if (ffprobe.isEmpty()) return -2;
  QProcess probe;
  probe.start(ffprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", path});
  if (!probe.waitForFinished(60000)) return -1;
  bool ok = false;
  int n = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().toInt(&ok);
  return ok ? n : -1;
}

void expect_readable_recording(const QString& path) {
  int pictures = finished_pictures(path);
  QVERIFY2(pictures >= 2, qPrintable(QString("%1: %2 pictures").arg(path).arg(pictures)));
  int probed = ffprobe_pictures(path);
  if (probed == -2) {
    qInfo("ffprobe is not installed: the recording is not read back");
    return;
  }
  QCOMPARE(probed, pictures);
}

// Waits until the recording's file holds its first picture.
bool recording_grows(const QString& path) {
  return wait_for([&] { return QFileInfo(path).size() > 2048 + 3 * 1000; });
}

}  // namespace

class WindowPreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void start_stop_stop_start();
  void refused_start_shows_message();
  void take_photo_twice_gives_one_photo();
  void stop_leaves_recording_to_record();
  void close_while_recording_finishes_file();
  void twenty_cycles_then_close_while_previewing();
  void picked_camera_takes_over_a_running_preview();
  void status_line_follows_the_camera();
  void photo_without_a_picture_gives_up();
  void recording_that_cannot_write_stops_and_says_why();
  void photo_that_cannot_be_written_leaves_no_file();
  void idle_window_says_what_to_do();
  void unanswered_camera_is_named();
  void small_window_keeps_captions_whole();
};

namespace {

// The REC label's clock, moved by hand.
uint32_t fake_tick = 0;
uint32_t fake_tick_ms() { return fake_tick; }

}  // namespace

void WindowPreviewTest::start_stop_stop_start() {
  const char* address = "127.0.0.210";
  CameraGuard camera(address);
  auto dialog = open_window(address);
  QVERIFY(start_enabled(*dialog));

  press(*dialog, IDC_START);
  QVERIFY(!start_enabled(*dialog));
  QVERIFY(dialog->controller().running());
  QCOMPARE(QString::fromLatin1(dialog->controller().live_view().preview().context()->address),
           QString::fromLatin1(address));
  QVERIFY(wait_for(video_seen(*dialog)));

  for (int press_count = 0; press_count < 2; press_count++) {
    press(*dialog, IDC_STOP);
    QVERIFY(start_enabled(*dialog));
    QVERIFY(!dialog->controller().running());
    QVERIFY(dialog->controller().live_view().preview().context() == nullptr);
    QCOMPARE(dialog->controller().live_view().video_width(), 0);
  }

  // A second start is a new preview, with frames again.
  press(*dialog, IDC_START);
  QVERIFY(!start_enabled(*dialog));
  QVERIFY(wait_for(video_seen(*dialog)));
  press(*dialog, IDC_STOP);
  QVERIFY(start_enabled(*dialog));
}

void WindowPreviewTest::refused_start_shows_message() {
  const char* address = "127.0.0.211";
  CameraGuard camera(address);
  auto dialog = open_window(address);
  // A live view that runs already (started behind the window's back) refuses
  // a second start.
  QVERIFY(dialog->controller().live_view().start(address, 0));
  ModalCloser closer;
  press(*dialog, IDC_START);
  QCOMPARE(closer.seen().size(), 1);
  const ModalCloser::Seen& box = closer.seen().at(0);
  QVERIFY(box.message_box);
  QCOMPARE(box.title, QStringLiteral("velmo"));
  QCOMPARE(box.text, QStringLiteral("start preview fail, try again."));
  QCOMPARE(box.buttons, 1);
  QVERIFY(start_enabled(*dialog));
  // The refused start left the running preview alone.
  QVERIFY(dialog->controller().live_view().preview().context() != nullptr);
  dialog->controller().live_view().stop();
  QVERIFY(!dialog->controller().running());
}

// Two presses before any frame has come ask for one photo, which the first
// frame serves.
void WindowPreviewTest::take_photo_twice_gives_one_photo() {
  const char* address = "127.0.0.212";
  TestMediaDir media;
  auto dialog = open_window(address);
  press(*dialog, IDC_START);  // the camera comes later
  press(*dialog, IDC_TAKE_PHOTO);
  press(*dialog, IDC_TAKE_PHOTO);
  QVERIFY(media.files(".jpg").isEmpty());
  CameraGuard camera(address);
  press(*dialog, IDC_START);
  QVERIFY(wait_for([&] { return media.files(".jpg").size() == 1; }));
  // Plenty of later frames go by without another photo.
  uint64_t made = frames_made(camera.camera);
  QVERIFY(wait_for([&] { return frames_made(camera.camera) >= made + 30; }));
  press(*dialog, IDC_STOP);
  QStringList photos = media.files(".jpg");
  QCOMPARE(photos.size(), 1);
  QFile photo(QDir(media.path()).filePath(photos[0]));
  QVERIFY(photo.open(QIODevice::ReadOnly));
  QByteArray jpeg = photo.readAll();
  QVERIFY(jpeg.startsWith("\xFF\xD8") && jpeg.endsWith("\xFF\xD9"));
}

// Stop ends the preview but not the recording: the label keeps counting
// until Record ends it, and the file is finished then.
void WindowPreviewTest::stop_leaves_recording_to_record() {
  const char* address = "127.0.0.213";
  CameraGuard camera(address);
  TestMediaDir media;
  auto dialog = open_window(address);
  dialog->controller().set_tick_source(fake_tick_ms);
  fake_tick = 1000;
  press(*dialog, IDC_START);
  QVERIFY(wait_for(video_seen(*dialog)));
  press(*dialog, IDC_RECORD);
  QCOMPARE(record_caption(*dialog), QStringLiteral("Stop Record"));
  QCOMPARE(media.files(".avi").size(), 1);
  const QString path = QDir(media.path()).filePath(media.files(".avi")[0]);
  QVERIFY(recording_grows(path));

  press(*dialog, IDC_STOP);
  QVERIFY(dialog->controller().recording());
  QCOMPARE(record_caption(*dialog), QStringLiteral("Stop Record"));
  QVERIFY(dialog->control(IDC_REC_LABEL)->isVisible());
  QVERIFY(dialog->controller().recording_timer_running());
  // The time counts on, on the label and the status line alike, and both
  // say that no picture goes into the file.
  fake_tick += 8000;
  dialog->live_status()->refresh();
  dialog->on_timer(REC_TIMER_ID);
  auto* label = static_cast<QLabel*>(dialog->control(IDC_REC_LABEL));
  QCOMPARE(label->text(), QStringLiteral("REC: 00:08\nno picture"));
  QVERIFY2(label->width() >= label->sizeHint().width() && label->height() >= label->sizeHint().height(),
           qPrintable(label->text()));
  dialog->live_status()->refresh();
  QVERIFY2(dialog->live_status()->text().endsWith(QStringLiteral(" · 00:08 · no picture")),
           qPrintable(dialog->live_status()->text()));

  // Stop Record says what the file holds; a click on the line shows it.
  press(*dialog, IDC_RECORD);
  QVERIFY(!dialog->controller().recording());
  QCOMPARE(record_caption(*dialog), QStringLiteral("Record"));
  QVERIFY(!dialog->control(IDC_REC_LABEL)->isVisible());
  expect_readable_recording(path);
  int pictures = finished_pictures(path);
  QCOMPARE(dialog->status_bar()->currentMessage(), QStringLiteral("Recording saved: %1 · 0:%2 · %3 pictures")
                                                       .arg(QFileInfo(path).fileName())
                                                       .arg(pictures / 15, 2, 10, QLatin1Char('0'))
                                                       .arg(pictures));
  QCOMPARE(dialog->live_status()->last_file(), path);
}

// Before Start the status line names the camera and the next step; Take
// Photo and Record say at once that the camera must be started first.
void WindowPreviewTest::idle_window_says_what_to_do() {
  const char* address = "127.0.0.171";
  TestMediaDir media;
  auto dialog = open_window(address);
  QCOMPARE(dialog->live_status()->text(), QStringLiteral("Ready · camera 127.0.0.171 · press Start"));
  dialog->set_simulated_camera(true);
  QCOMPARE(dialog->live_status()->text(), QStringLiteral("Ready · simulated camera · press Start"));
  for (int id : {IDC_TAKE_PHOTO, IDC_RECORD}) {
    dialog->status_bar()->clearMessage();
    press(*dialog, id);
    QCOMPARE(dialog->status_bar()->currentMessage(), QStringLiteral("Start the camera first"));
  }
  QVERIFY(!dialog->controller().live_view().photo().pending());
  QVERIFY(!dialog->controller().recording());
  QVERIFY(media.files(".avi").isEmpty());
}

// Where no camera answers, the status line says which address and what to
// check.
void WindowPreviewTest::unanswered_camera_is_named() {
  const char* address = "127.0.0.172";
  auto dialog = open_window(address);
  press(*dialog, IDC_START);
  QVERIFY(wait_for([&] {
    return dialog->live_status()->text() ==
           QStringLiteral("No answer from 127.0.0.172 — is this computer on the camera's Wi-Fi?");
  }));
  press(*dialog, IDC_STOP);
}

// The window cannot be made so small that a caption is cut.
void WindowPreviewTest::small_window_keeps_captions_whole() {
  auto dialog = open_window("127.0.0.173");
  dialog->resize(300, 200);
  QVERIFY(wait_for([&] { return dialog->width() >= dialog->minimumWidth(); }));
  QVERIFY(dialog->minimumWidth() > 300 && dialog->minimumHeight() > 200);
  for (int id : {IDC_START, IDC_STOP, IDC_TAKE_PHOTO, IDC_RECORD, IDC_PLAYBACK}) {
    auto* button = static_cast<QPushButton*>(dialog->control(id));
    QFontMetrics metrics = button->fontMetrics();
    QVERIFY2(button->width() >= metrics.horizontalAdvance(button->text()) + 6 &&
                 button->height() >= metrics.height() + 2,
             qPrintable(QStringLiteral("%1: %2 x %3").arg(button->text()).arg(button->width()).arg(button->height())));
  }
}

// Closing finishes a running recording first: the file gets its index and
// final header and reads back whole.
void WindowPreviewTest::close_while_recording_finishes_file() {
  const char* address = "127.0.0.214";
  CameraGuard camera(address);
  TestMediaDir media;
  auto dialog = open_window(address);
  press(*dialog, IDC_START);
  QVERIFY(wait_for(video_seen(*dialog)));
  press(*dialog, IDC_RECORD);
  QCOMPARE(media.files(".avi").size(), 1);
  const QString path = QDir(media.path()).filePath(media.files(".avi")[0]);
  QVERIFY(recording_grows(path));

  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  QVERIFY(!dialog->isVisible());
  QVERIFY(!dialog->controller().recording());
  QVERIFY(!dialog->controller().running());
  QVERIFY(dialog->controller().live_view().preview().context() == nullptr);
  expect_readable_recording(path);
}

// Twenty Start/Stop cycles with frames each time, then the window closes
// while a preview runs: the decode thread has ended and the stream library
// stopped (the sanitizer builds check the rest).
void WindowPreviewTest::twenty_cycles_then_close_while_previewing() {
  const char* address = "127.0.0.215";
  CameraGuard camera(address);
  TestMediaDir media;
  auto dialog = open_window(address);
  // The settings dialog (its command channel open) and a search (its two
  // threads sweeping 127.0.161.0/24, a new sweep whenever one has ended) run
  // beside the cycles.
  cmd_Dialog settings(dialog.get(), dialog->camera_address());
  settings.show();
  FindCamerasDialog finder(dialog.get(), QStringLiteral("127.0.161.0"), [&] { return dialog->camera_address(); },
                           [](const QString&) {});
  finder.show();
  auto* search = finder.findChild<QPushButton*>(QStringLiteral("search"));
  QVERIFY(search != nullptr);
  QTest::mouseClick(search, Qt::LeftButton);
  QVERIFY(search_is_running());
  for (int cycle = 0; cycle < 20; cycle++) {
    if (!search_is_running()) QTest::mouseClick(search, Qt::LeftButton);
    QVERIFY(search_is_running());
    press(*dialog, IDC_START);
    QVERIFY2(wait_for(video_seen(*dialog)), qPrintable(QString("cycle %1").arg(cycle)));
    press(*dialog, IDC_STOP);
    QVERIFY(start_enabled(*dialog));
    QVERIFY(dialog->controller().live_view().preview().context() == nullptr);
  }
  if (!search_is_running()) QTest::mouseClick(search, Qt::LeftButton);
  QVERIFY(search_is_running());
  finder.reject();
  settings.reject();
  QVERIFY(!search_is_running());
  press(*dialog, IDC_START);
  QVERIFY(wait_for(video_seen(*dialog)));
  dialog->close();
  QVERIFY(!dialog->isVisible());
  QCOMPARE(dialog->result(), int(IDCANCEL));
  QVERIFY(!dialog->controller().running());
  QVERIFY(dialog->controller().live_view().preview().context() == nullptr);
}

// "Use this camera" while live: the preview starts again on the picked
// camera, and both transports follow it; the first camera hears from us no
// more.
void WindowPreviewTest::picked_camera_takes_over_a_running_preview() {
  CameraGuard first("127.0.0.217");
  CameraGuard second("127.0.0.218");
  auto dialog = open_window("127.0.0.217");
  press(*dialog, IDC_START);
  QVERIFY(wait_for(video_seen(*dialog)));

  dialog->use_camera(QStringLiteral("127.0.0.218"));
  QVERIFY(dialog->controller().running());
  QVERIFY(!start_enabled(*dialog));
  QCOMPARE(QString::fromLatin1(dialog->controller().live_view().preview().context()->address), QStringLiteral("127.0.0.218"));
  QCOMPARE(dialog->camera_address(), QStringLiteral("127.0.0.218"));
  // Frames from both transports of the second camera reach the stage.
  QVERIFY(wait_for([&] {
    LinkHealth h = dialog->controller().live_view().health();
    return h.frames_udp > 0 && h.frames_tcp > 0;
  }));
  QVERIFY(wait_for([&] { return camsim_stats(first.camera).tcp_clients == 0; }));
  press(*dialog, IDC_STOP);
}

// The status line says what the live picture does: connecting, live with
// its transport, rate and size, a photo saved, and a camera gone silent.
void WindowPreviewTest::status_line_follows_the_camera() {
  TestMediaDir media;
  auto* camera = new CameraGuard("127.0.0.219");
  auto dialog = open_window("127.0.0.219");
  QStatusBar* bar = dialog->status_bar();
  press(*dialog, IDC_START);
  QVERIFY(dialog->live_status()->text().startsWith(QStringLiteral("Connecting to 127.0.0.219")) ||
          dialog->live_status()->text().startsWith(QStringLiteral("Live")));
  QVERIFY(wait_for([&] { return dialog->live_status()->text().startsWith(QStringLiteral("Live · UDP + TCP · ")); }));
  QVERIFY2(dialog->live_status()->text().endsWith(QStringLiteral(" fps · 640 × 480")),
           qPrintable(dialog->live_status()->text()));

  press(*dialog, IDC_TAKE_PHOTO);
  QVERIFY(wait_for([&] { return bar->currentMessage().startsWith(QStringLiteral("Photo saved: ")); }));
  QCOMPARE(media.files(".jpg").size(), 1);
  QVERIFY(bar->currentMessage().endsWith(media.files(".jpg").at(0)));

  delete camera;  // the camera dies
  QVERIFY(wait_for([&] {
    return dialog->live_status()->text().startsWith(QStringLiteral("No picture for 3 s — still trying 127.0.0.219"));
  }));
  press(*dialog, IDC_STOP);
  QCOMPARE(dialog->live_status()->text(), QStringLiteral("Ready · camera 127.0.0.219 · press Start"));
}

// Take Photo while no picture arrives: after a few seconds the request is
// withdrawn and the window says so; a camera that comes later takes no photo.
void WindowPreviewTest::photo_without_a_picture_gives_up() {
  TestMediaDir media;
  auto dialog = open_window("127.0.0.220");
  press(*dialog, IDC_START);
  press(*dialog, IDC_TAKE_PHOTO);
  QVERIFY(dialog->controller().live_view().photo().pending());
  QVERIFY(wait_for([&] {
    return dialog->status_bar()->currentMessage() == QStringLiteral("No picture arrived: no photo was taken.");
  }));
  QVERIFY(!dialog->controller().live_view().photo().pending());
  CameraGuard camera("127.0.0.220");
  QVERIFY(wait_for(video_seen(*dialog)));
  press(*dialog, IDC_STOP);
  QVERIFY(media.files(".jpg").isEmpty());
}

// The media folder disappears under a running recording: the recording ends,
// the Record button is back, and a box names the file.
void WindowPreviewTest::recording_that_cannot_write_stops_and_says_why() {
  TestMediaDir media;
  CameraGuard camera("127.0.0.221");
  auto dialog = open_window("127.0.0.221");
  press(*dialog, IDC_START);
  QVERIFY(wait_for(video_seen(*dialog)));
  press(*dialog, IDC_RECORD);
  QCOMPARE(record_caption(*dialog), QStringLiteral("Stop Record"));
  const QString file = media.files(".avi").value(0);
  QVERIFY(!file.isEmpty());

  ModalCloser closer;
  QVERIFY(QDir(media.path()).removeRecursively());
  QVERIFY(wait_for([&] { return record_caption(*dialog) == QStringLiteral("Record"); }));
  QVERIFY(!dialog->controller().recording());
  QVERIFY(wait_for([&] { return closer.seen().size() == 1; }));
  QVERIFY2(closer.seen().at(0).text.contains(file), qPrintable(closer.seen().at(0).text));
  press(*dialog, IDC_STOP);
}

// A photo that the disk refuses (here the file size limit, as a full disk
// would) leaves no file at all, and the box says which photo and why.
void WindowPreviewTest::photo_that_cannot_be_written_leaves_no_file() {
  const char* address = "127.0.0.233";
  TestMediaDir media;
  CameraGuard camera(address);
  auto dialog = open_window(address);
  press(*dialog, IDC_START);
  QVERIFY(wait_for(video_seen(*dialog)));

  FileSizeLimit limit(4096);
  QVERIFY(limit.active());
  ModalCloser closer;
  press(*dialog, IDC_TAKE_PHOTO);
  bool told = wait_for([&] { return closer.seen().size() == 1; });
  limit.lift();
  press(*dialog, IDC_STOP);

  QVERIFY(told);
  const QStringList lines = closer.seen().at(0).text.split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 2);
  QVERIFY2(lines[0].startsWith(QStringLiteral("The photo could not be written: ") + media.path() + "/") &&
               lines[0].endsWith(".jpg"),
           qPrintable(lines[0]));
  QCOMPARE(lines[1], QString::fromLocal8Bit(std::strerror(EFBIG)));
  QCOMPARE(QDir(media.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  WindowPreviewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_window_preview.moc"
