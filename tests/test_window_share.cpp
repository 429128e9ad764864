// Sharing from the main window, under the offscreen platform: Export for
// sharing… on a recording the window made of the simulated camera (ffprobe
// checks the MP4), Cancel and closing the window during an export (no file
// is left), an export that fails; New window's command line, its address
// check and the title that names the camera.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <memory>
#include <vector>

#include "app_args.h"
#include "avi_writer.h"
#include "camsim.h"
#include "folder_opener.h"
#include "live_status.h"
#include "new_window.h"
#include "test_pictures.h"
#include "test_window_support.h"
#include "velmo_dlg.h"

namespace {

std::unique_ptr<CvelmoDlg> open_window(const char* address) {
  auto dialog = std::make_unique<CvelmoDlg>(QString::fromLatin1(address));
  dialog->show();
  if (!QTest::qWaitForWindowExposed(dialog.get())) qWarning("the window was not exposed");
  return dialog;
}

// ffprobe's codec, picture count and rate of the first video stream.
QString probe(const QString& path) {
  QProcess ffprobe;
  ffprobe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=codec_name,avg_frame_rate,nb_read_frames", "-of", "default=nw=1", path});
  if (!ffprobe.waitForFinished(60000)) return QString();
  return QString::fromUtf8(ffprobe.readAllStandardOutput());
}

// Every file of `folder`, the hidden ones too.
QStringList all_files(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A recording of `count` 640 x 480 pictures, eight scenes over and over.
QString write_recording(const QString& folder, int count) {
  QString path = QDir(folder).filePath(QStringLiteral("long.avi"));
  AviFile* file = AVI_create_file(path.toUtf8().constData());
  if (file == nullptr) return QString();
  AVI_define_video(file, 640, 480, 15, "MJPG");
  std::vector<std::vector<uint8_t>> scenes;
  for (uint32_t i = 0; i < 8; i++) scenes.push_back(jpeg_encode(picture_scene(640, 480, i), 640, 480, Sampling::s422, 80));
  for (int i = 0; i < count; i++) {
    const std::vector<uint8_t>& jpeg = scenes[size_t(i) % scenes.size()];
    AVI_put_video_frame(file, jpeg.data(), jpeg.size());
  }
  AVI_end_file(file);
  return path;
}

// Clicks the progress box's Cancel button once the first progress is said.
void cancel_at_first_progress(CvelmoDlg& dialog) {
  QSignalSpy progress(&dialog.exporter().job(), &ExportJob::progress);
  QVERIFY(progress.wait(60000));
  QProgressDialog* box = dialog.exporter().progress_box();
  QVERIFY(box != nullptr);
  auto* cancel = box->findChild<QPushButton*>();
  QVERIFY(cancel != nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
}

}  // namespace

class WindowShareTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    folder_opener_set(nullptr);
    new_window_set_launcher(nullptr);
  }
  void export_the_last_recording();
  void cancel_and_close_leave_no_file();
  void failed_export_says_why();
  void new_window_starts_velmo_for_the_camera();
  void title_names_the_chosen_camera();
};

// Record, Stop Record, Export for sharing…: an H.264 MP4 of every picture at
// 15 a second next to the recording, which stays; the status line names it
// and a click shows it in its folder.
void WindowShareTest::export_the_last_recording() {
  const char* address = "127.0.0.225";
  TestMediaDir media;
  Camsim* camera = window_test_camera(address);
  auto dialog = open_window(address);
  dialog->start();
  QVERIFY(wait_for([&] { return dialog->controller().live_view().video_width() > 0; }));
  dialog->record();
  QCOMPARE(media.files(".avi").size(), 1);
  const QString avi = QDir(media.path()).filePath(media.files(".avi")[0]);
  QVERIFY(wait_for([&] { return QFileInfo(avi).size() > 300 * 1000; }));
  dialog->record();
  dialog->stop();
  camsim_stop(camera);
  QCOMPARE(dialog->controller().last_recording(), avi);
  const QByteArray recorded = [&] {
    QFile f(avi);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();

  QSignalSpy finished(&dialog->exporter(), &WindowExport::finished);
  dialog->action_export()->trigger();
  QProgressDialog* box = dialog->exporter().progress_box();
  QVERIFY(box != nullptr && box->isVisible());
  QVERIFY(!box->isModal());
  QVERIFY2(box->labelText().startsWith(QStringLiteral("Exporting ") + QFileInfo(avi).fileName()),
           qPrintable(box->labelText()));
  QVERIFY(finished.wait(60000));
  QCOMPARE(finished.at(0).at(0).toBool(), true);
  QVERIFY(dialog->exporter().progress_box() == nullptr);

  const QString mp4 = QDir(media.path()).filePath(QFileInfo(avi).completeBaseName() + QStringLiteral(".mp4"));
  QVERIFY(QFileInfo::exists(mp4));
  QVERIFY2(dialog->status_bar()->currentMessage().startsWith(QStringLiteral("Exported: %1 · ").arg(QFileInfo(mp4).fileName())),
           qPrintable(dialog->status_bar()->currentMessage()));
  QString avi_probe = probe(avi), mp4_probe = probe(mp4);
  QString pictures = avi_probe.section(QStringLiteral("nb_read_frames="), 1).trimmed();
  QVERIFY2(pictures.toInt() >= 3, qPrintable(avi_probe));
  QCOMPARE(mp4_probe, QStringLiteral("codec_name=h264\navg_frame_rate=15/1\nnb_read_frames=%1\n").arg(pictures));
  // The recording itself is as it was.
  QFile f(avi);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QVERIFY(f.readAll() == recorded);

  QString opened_folder, opened_file;
  folder_opener_set([&](const QString& folder, const QString& file) {
    opened_folder = folder;
    opened_file = file;
    return true;
  });
  QTest::mouseClick(dialog->status_bar(), Qt::LeftButton);
  QCOMPARE(opened_file, mp4);
  QCOMPARE(QDir(opened_folder), QDir(media.path()));
}

// Cancel in the progress box, and closing the window, end the export on its
// thread: the recording alone is left in the folder.
void WindowShareTest::cancel_and_close_leave_no_file() {
  TestMediaDir media;
  const QString avi = write_recording(media.path(), 900);
  QVERIFY(!avi.isEmpty());
  {
    auto dialog = open_window("127.0.0.226");
    QSignalSpy finished(&dialog->exporter(), &WindowExport::finished);
    QVERIFY(dialog->exporter().start(avi));
    // A second export waits for the first.
    QVERIFY(!dialog->exporter().start(avi));
    cancel_at_first_progress(*dialog);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(dialog->status_bar()->currentMessage(), QStringLiteral("Export cancelled"));
    QCOMPARE(all_files(media.path()), QStringList{QStringLiteral("long.avi")});

    QVERIFY(dialog->exporter().start(avi));
    QSignalSpy progress(&dialog->exporter().job(), &ExportJob::progress);
    QVERIFY(progress.wait(60000));
    dialog->reject();
    QVERIFY(!dialog->exporter().running());
  }
  QCOMPARE(all_files(media.path()), QStringList{QStringLiteral("long.avi")});
}

// With no recording made in this run, the entry offers the media folder's
// recordings; a file that is no recording: a message box says why, and no
// file is made.
void WindowShareTest::failed_export_says_why() {
  TestMediaDir media;
  const QString bad = QDir(media.path()).filePath(QStringLiteral("bad.avi"));
  QFile f(bad);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'x'));
  f.close();
  auto dialog = open_window("127.0.0.226");
  {
    ModalCloser picker;
    dialog->action_export()->trigger();
    QCOMPARE(picker.seen().size(), 1);
    QCOMPARE(picker.seen()[0].title, QStringLiteral("Export for sharing"));
    QVERIFY(!dialog->exporter().running());
  }
  ModalCloser closer;
  QSignalSpy finished(&dialog->exporter(), &WindowExport::finished);
  QVERIFY(dialog->exporter().start(bad));
  QVERIFY(finished.wait(60000));
  QCOMPARE(closer.seen().size(), 1);
  QVERIFY2(closer.seen()[0].text.startsWith(QStringLiteral("Could not export the recording.\n")) &&
               closer.seen()[0].text.size() > 40,
           qPrintable(closer.seen()[0].text));
  QCOMPARE(all_files(media.path()), QStringList{QStringLiteral("bad.avi")});
}

// New window asks for an address (OK only for an IPv4 one) and starts this
// program for it, with the options that were passed on.
void WindowShareTest::new_window_starts_velmo_for_the_camera() {
  QList<QStringList> launched;
  QString program;
  bool launch_ok = true;
  new_window_set_launcher([&](const QString& p, const QStringList& arguments) {
    program = p;
    launched << arguments;
    return launch_ok;
  });
  auto dialog = open_window("127.0.0.226");
  dialog->set_passed_on_options({"--media-dir", "/tmp/pictures here", "-v"});

  // The person types a wrong address first, then another camera's.
  bool ok_refused = false;
  QString preselected;
  QTimer::singleShot(0, [&] {
    auto* ask = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (ask == nullptr) return;
    auto* edit = ask->findChild<QLineEdit*>(QStringLiteral("address"));
    auto* ok = ask->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    preselected = edit->text();
    for (const char* wrong : {"127.0.0", "abc", "127.0.0.300", ""}) {
      edit->setText(QString::fromLatin1(wrong));
      if (ok->isEnabled()) return ask->reject();
    }
    ok_refused = true;
    edit->setText(QStringLiteral(" 127.0.0.227 "));
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  dialog->action_new_window()->trigger();
  QCOMPARE(preselected, QStringLiteral("127.0.0.226"));
  QVERIFY(ok_refused);
  QCOMPARE(program, QCoreApplication::applicationFilePath());
  QCOMPARE(launched, QList<QStringList>{QStringList({"--camera", "127.0.0.227", "--start", "--new-window",
                                                     "--media-dir", "/tmp/pictures here", "-v"})});
  // Two windows now: this one names its camera too.
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Vantel — 127.0.0.226"));
  // Cancel starts nothing; a launch that fails is told.
  {
    ModalCloser closer;
    dialog->open_new_window();
    QCOMPARE(launched.size(), 1);
    launch_ok = false;
    QVERIFY(!dialog->open_window_for(QStringLiteral("127.0.0.228")));
    QCOMPARE(closer.seen().size(), 2);
    QCOMPARE(closer.seen()[1].text, QStringLiteral("Could not open a new window."));
  }

  // The options a new window takes on: --media-dir only when given, -v.
  AppOptions given;
  QCOMPARE(app_options_passed_on(given), std::vector<std::string>{});
  given.media_dir = "/m";
  given.verbose = true;
  given.camera_given = true;
  given.start = true;
  QCOMPARE(app_options_passed_on(given), (std::vector<std::string>{"--media-dir", "/m", "-v"}));
}

// A window alone keeps the program's caption, whatever its camera; one of
// several (started by New window, or one that started one) names its camera
// and follows it.
void WindowShareTest::title_names_the_chosen_camera() {
  auto dialog = open_window("127.0.0.226");
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Vantel"));
  QVERIFY(dialog->controller().use_camera(QStringLiteral("127.0.0.228")));
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Vantel"));
  dialog->set_title_names_camera(true);
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Vantel — 127.0.0.228"));
  QVERIFY(dialog->controller().use_camera(QStringLiteral("127.0.0.229")));
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Vantel — 127.0.0.229"));
  AppOptions options;
  QVERIFY(app_parse_options({"--camera", "127.0.0.229", "--new-window"}, &options));
  QVERIFY(options.new_window);
}

QTEST_MAIN(WindowShareTest)
#include "test_window_share.moc"
