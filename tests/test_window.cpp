// The main window under the offscreen platform, without a camera: its
// children, the proportional layout, the REC label, the About box, and the
// commands that need no preview (Stop, Record, Playback, closing).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

#include "about_dlg.h"
#include "app_record.h"
#include "app_signals.h"
#include "app_preview.h"
#include "camsim.h"
#include "live_view.h"
#include "dialog_font.h"
#include "folder_opener.h"
#include "media_files.h"
#include "rec_display.h"
#include "recorder.h"
#include "stream_context.h"
#include "test_window_support.h"
#include "velmo_dlg.h"
#include "video_panel.h"

namespace {

// The window's own address: no camera listens there.
constexpr const char* ADDRESS = "127.0.0.249";

std::unique_ptr<CvelmoDlg> open_window() {
  auto dialog = std::make_unique<CvelmoDlg>(QString::fromLatin1(ADDRESS));
  dialog->show();
  if (!QTest::qWaitForWindowExposed(dialog.get())) qWarning("the window was not exposed");
  return dialog;
}

QList<QRect> child_rects(const CvelmoDlg& dialog) {
  QList<QRect> rects;
  for (QWidget* child : dialog.children_in_order()) rects.append(child->geometry());
  return rects;
}

QPushButton* button(const CvelmoDlg& dialog, int id) { return static_cast<QPushButton*>(dialog.control(id)); }

QLabel* rec_label(const CvelmoDlg& dialog) { return static_cast<QLabel*>(dialog.control(IDC_REC_LABEL)); }

uint32_t fake_now = 0;
uint32_t fake_tick() { return fake_now; }

// A recording needs a stream size: a preview of a simulated camera of its
// own (drawing nowhere) runs until the end of the test.
struct FakeVideoSize {
  FakeVideoSize() : camera(window_test_camera("127.0.0.240")) {
    if (!app_preview_start("127.0.0.240", 0)) qWarning("the preview did not start");
    if (!wait_for([] { return app_live_view().video_width() > 0; })) qWarning("no video arrived");
  }
  ~FakeVideoSize() {
    app_preview_stop();
    camsim_stop(camera);
  }
  Camsim* camera;
};

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void children_follow_the_template();
  void double_width_doubles_children();
  void every_size_gives_its_rectangles_again();
  void system_commands_16_to_31_open_about();
  void about_box_content();
  void rec_label_counts_while_recording();
  void record_before_video_creates_no_file();
  void record_file_that_cannot_be_created();
  void stop_without_preview();
  void playback_opens_media_folder();
  void enter_esc_and_close_box_close();
  void term_signal_closes_window();
};

void WindowTest::children_follow_the_template() {
  auto dialog = open_window();
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Vantel"));
  DialogBaseUnits base = dialog_font_base_units(dialog->font());
  QCOMPARE(dialog->size(), dialog_rect(MAIN_RECT, base).size());
  const auto& children = dialog->children_in_order();
  for (size_t i = 0; i < MAIN_CHILD_COUNT; i++) {
    const ControlTemplate& t = main_children[i];
    QWidget* child = children[i];
    QString caption = QString::fromUtf8(t.caption);
    QVERIFY2(child->isVisible() == !t.hidden, qPrintable(QString("child %1").arg(i)));
    QCOMPARE(child->geometry(), dialog_rect(t.rect, base));
    if (t.id != CONTROL_NO_ID) QCOMPARE(dialog->control(t.id), child);
    switch (t.kind) {
      case CONTROL_VIDEO_PANEL:
        QVERIFY(dynamic_cast<VideoPanel*>(child) != nullptr);
        break;
      case CONTROL_BUTTON:
        QCOMPARE(qobject_cast<QPushButton*>(child)->text(), caption);
        break;
      case CONTROL_EDIT:
        QVERIFY(qobject_cast<QLineEdit*>(child) != nullptr);
        break;
      case CONTROL_GROUP_BOX:
        QCOMPARE(qobject_cast<QGroupBox*>(child)->title(), caption);
        break;
      case CONTROL_LABEL:
        QCOMPARE(qobject_cast<QLabel*>(child)->text(), caption);
        break;
    }
  }
  QCOMPARE(static_cast<QLineEdit*>(dialog->control(IDC_ADDRESS))->text(), QString::fromLatin1(ADDRESS));
  QCOMPARE(rec_label(*dialog)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  QVERIFY(!rec_label(*dialog)->autoFillBackground());
  // Clicks at the buttons reach them, also where the group box drawn
  // around them lies above them.
  // (Stop and Record do nothing here without a preview and without video.)
  for (int id : {IDC_STOP, IDC_RECORD}) {
    QWidget* control = dialog->control(id);
    QSignalSpy clicked(static_cast<QPushButton*>(control), &QPushButton::clicked);
    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, control->geometry().center());
    QVERIFY2(clicked.count() == 1, qPrintable(QString("button %1").arg(id)));
  }
  // The panel is black while no video runs.
  QImage panel = dialog->video_panel()->grab().toImage();
  QCOMPARE(panel.pixelColor(panel.width() / 2, panel.height() / 2), QColor(Qt::black));
}

void WindowTest::double_width_doubles_children() {
  auto dialog = open_window();
  const LayoutRect outer = dialog->layout_rects().at(0);
  const int outer_width = outer.right - outer.left;
  const int frame_width = outer_width - dialog->width();
  const QList<QRect> before = child_rects(*dialog);
  // The frame's width left of the client area, as recorded.
  const int frame_left = dialog->layout_rects().at(1).left - outer.left - before[0].left();

  dialog->resize(2 * outer_width - frame_width, dialog->height());
  QVERIFY(wait_for([&] { return dialog->width() == 2 * outer_width - frame_width; }));
  const QList<QRect> after = child_rects(*dialog);
  for (int i = 0; i < before.size(); i++) {
    // Distances to the outer window's left edge, frame included.
    QCOMPARE(after[i].left() + frame_left, 2 * (before[i].left() + frame_left));
    QCOMPARE(after[i].width(), 2 * before[i].width());
    QCOMPARE(after[i].top(), before[i].top());
    QCOMPARE(after[i].height(), before[i].height());
  }
}

// Maximize, minimize and restore, and any other size and back: each size
// gives exactly the rectangles it gave before, since every layout starts
// from the recorded geometry.
void WindowTest::every_size_gives_its_rectangles_again() {
  auto dialog = open_window();
  const QSize normal = dialog->size();
  const QList<QRect> initial = child_rects(*dialog);

  dialog->showMaximized();
  QVERIFY(wait_for([&] { return dialog->isMaximized() && dialog->size() != normal; }));
  QVERIFY(child_rects(*dialog) != initial);
  dialog->showMinimized();
  QVERIFY(wait_for([&] { return dialog->isMinimized(); }));
  dialog->showNormal();
  QVERIFY(wait_for([&] { return !dialog->isMinimized() && !dialog->isMaximized() && dialog->size() == normal; }));
  QCOMPARE(child_rects(*dialog), initial);

  // Odd factors round on every edge; none of it accumulates.
  const QSize odd(normal.width() * 137 / 100 + 1, normal.height() * 71 / 100 + 3);
  dialog->resize(odd);
  QVERIFY(wait_for([&] { return dialog->size() == odd; }));
  const QList<QRect> at_odd = child_rects(*dialog);
  for (QSize size : {QSize(301, 97), QSize(1201, 803), normal, QSize(50, 40)}) {
    dialog->resize(size);
    QVERIFY(wait_for([&] { return dialog->size() == size; }));
  }
  dialog->resize(odd);
  QVERIFY(wait_for([&] { return dialog->size() == odd; }));
  QCOMPARE(child_rects(*dialog), at_odd);
  dialog->resize(normal);
  QVERIFY(wait_for([&] { return dialog->size() == normal; }));
  QCOMPARE(child_rects(*dialog), initial);
}

void WindowTest::system_commands_16_to_31_open_about() {
  auto dialog = open_window();
  const QString about_title = QStringLiteral("关于 Vantel");
  for (unsigned id : {0u, 1u, 2u, 15u, 16u, 17u, 23u, 31u, 32u, 47u, 0x110u, 0xF010u, 0xF020u, 0xF030u, 0xF060u,
                      0xF120u}) {
    ModalCloser closer;
    dialog->on_sys_command(id);
    bool about = id >= 16 && id <= 31;
    QVERIFY2(closer.seen().size() == (about ? 1 : 0), qPrintable(QString("system command %1").arg(id)));
    if (about) QCOMPARE(closer.seen().at(0).title, about_title);
  }
  // The context menu's entry is command 16.
  QMenu* menu = dialog->system_menu();
  QAction* entry = nullptr;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) entry = action;
  }
  QVERIFY(entry != nullptr);
  QCOMPARE(entry->text(), QStringLiteral("关于 velmo(&A)..."));
  QCOMPARE(entry->data().toUInt(), 16u);
  ModalCloser closer;
  entry->trigger();
  QCOMPARE(closer.seen().size(), 1);
  QCOMPARE(closer.seen().at(0).title, about_title);
}

void WindowTest::about_box_content() {
  auto dialog = open_window();
  CAboutDlg about(dialog.get());
  about.show();
  QCOMPARE(about.windowTitle(), QStringLiteral("关于 Vantel"));
  DialogBaseUnits base = dialog_font_base_units(about.font());
  QCOMPARE(about.size(), dialog_rect({0, 0, 170, 62}, base).size());
  QStringList texts;
  int icons = 0;
  for (QLabel* label : about.findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) icons++;
    if (!label->text().isEmpty()) texts.append(label->text());
  }
  QCOMPARE(icons, 1);
  QVERIFY(texts.contains(QStringLiteral("Vantel，1.0 版")));
  QCOMPARE(texts.size(), 2);
  QList<QPushButton*> buttons = about.findChildren<QPushButton*>();
  QCOMPARE(buttons.size(), 1);
  QCOMPARE(buttons[0]->text(), QStringLiteral("确定"));
  QVERIFY(buttons[0]->isDefault());
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  QVERIFY(!about.isVisible());
  QCOMPARE(about.result(), int(QDialog::Accepted));
}

void WindowTest::rec_label_counts_while_recording() {
  TestMediaDir media;
  FakeVideoSize video;
  auto dialog = open_window();
  dialog->set_tick_source(fake_tick);
  QLabel* label = rec_label(*dialog);
  // The tick count wraps 4 seconds into the recording.
  const uint32_t start = 0xFFFFF060u;
  fake_now = start;
  QTest::mouseClick(button(*dialog, IDC_RECORD), Qt::LeftButton);
  QCOMPARE(button(*dialog, IDC_RECORD)->text(), QStringLiteral("Stop Record"));
  QVERIFY(label->isVisible());
  QVERIFY(dialog->rec_timer_running());
  QCOMPARE(dialog->rec_start_tick(), start);
  QCOMPARE(media.files(".avi").size(), 1);

  const std::pair<uint32_t, const char*> ticks[] = {
      {0, "REC: 00:00"},       {4000, "REC: 00:04"},       {59999, "REC: 00:59"},
      {3599000, "REC: 59:59"}, {3600000, "REC: 01:00:00"}, {360000000, "REC: 100:00:00"},
  };
  for (const auto& [elapsed_ms, text] : ticks) {
    fake_now = start + elapsed_ms;
    dialog->on_timer(REC_TIMER_ID);
    QCOMPARE(label->text(), QString::fromLatin1(text));
  }

  QTest::mouseClick(button(*dialog, IDC_RECORD), Qt::LeftButton);
  QCOMPARE(button(*dialog, IDC_RECORD)->text(), QStringLiteral("Record"));
  QVERIFY(!label->isVisible());
  QVERIFY(!dialog->rec_timer_running());
  QVERIFY(!app_record_running());
  // Timers of other ids change nothing; timer 100 would show the label.
  for (int id : {0, 1, 99, 101, 1000}) dialog->on_timer(id);
  QVERIFY(!label->isVisible());
  QCOMPARE(label->text(), QStringLiteral("REC: 100:00:00"));
  dialog->on_timer(REC_TIMER_ID);
  QVERIFY(label->isVisible());
}

void WindowTest::record_before_video_creates_no_file() {
  TestMediaDir media;
  auto dialog = open_window();
  QTest::mouseClick(button(*dialog, IDC_RECORD), Qt::LeftButton);
  QCOMPARE(button(*dialog, IDC_RECORD)->text(), QStringLiteral("Record"));
  QVERIFY(!rec_label(*dialog)->isVisible());
  QVERIFY(!dialog->rec_timer_running());
  QVERIFY(!app_record_running());
  QVERIFY(QDir(media.path()).isEmpty());
}

// The user is told, and the window stays idle instead of counting over a
// recording that does not exist.
void WindowTest::record_file_that_cannot_be_created() {
  QTemporaryDir scratch;
  QFile blocker(scratch.filePath("blocker"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString folder = scratch.filePath("blocker/media");
  media_files_set_folder(folder.toStdString());
  FakeVideoSize video;
  auto dialog = open_window();
  ModalCloser closer;
  QTest::mouseClick(button(*dialog, IDC_RECORD), Qt::LeftButton);
  media_files_set_folder("");
  QCOMPARE(closer.seen().size(), 1);
  const ModalCloser::Seen& box = closer.seen().at(0);
  QVERIFY(box.message_box);
  QCOMPARE(box.title, QStringLiteral("velmo"));
  QVERIFY2(box.text.contains(folder + "/") && box.text.endsWith(".avi"), qPrintable(box.text));
  QCOMPARE(box.buttons, 1);
  QCOMPARE(box.icon, int(QMessageBox::NoIcon));
  QCOMPARE(button(*dialog, IDC_RECORD)->text(), QStringLiteral("Record"));
  QVERIFY(!rec_label(*dialog)->isVisible());
  QVERIFY(!dialog->rec_timer_running());
  QVERIFY(!app_record_running());
  QCOMPARE(recorder.is_open, uint8_t(0));
}

void WindowTest::stop_without_preview() {
  auto dialog = open_window();
  for (int press = 0; press < 2; press++) {
    QTest::mouseClick(button(*dialog, IDC_STOP), Qt::LeftButton);
    QVERIFY(button(*dialog, IDC_START)->isEnabled());
    QVERIFY(stream_context == nullptr);
    QCOMPARE(app_live_view().video_width(), 0);
  }
}

void WindowTest::playback_opens_media_folder() {
  TestMediaDir media;
  const QString folder = media.path() + "/not/yet/there";
  media_files_set_folder(folder.toStdString());
  QStringList opened;
  folder_opener_set([&](const QString& path) { opened.append(path); });
  auto dialog = open_window();
  QTest::mouseClick(button(*dialog, IDC_PLAYBACK), Qt::LeftButton);
  QVERIFY(QFileInfo(folder).isDir());
  QTest::mouseClick(button(*dialog, IDC_PLAYBACK), Qt::LeftButton);
  folder_opener_set(nullptr);
  QCOMPARE(opened, QStringList({folder, folder}));
}

void WindowTest::enter_esc_and_close_box_close() {
  struct Way {
    const char* what;
    std::function<void(CvelmoDlg*)> act;
    int result;
  };
  const Way ways[] = {
      {"Esc", [](CvelmoDlg* d) { QTest::keyClick(d, Qt::Key_Escape); }, IDCANCEL},
      {"close box", [](CvelmoDlg* d) { d->close(); }, IDCANCEL},
      {"Enter, no button focused", [](CvelmoDlg* d) { QTest::keyClick(d, Qt::Key_Return); }, IDOK},
      {"keypad Enter", [](CvelmoDlg* d) { QTest::keyClick(d, Qt::Key_Enter, Qt::KeypadModifier); }, IDOK},
  };
  for (const Way& way : ways) {
    auto dialog = open_window();
    way.act(dialog.get());
    QVERIFY2(!dialog->isVisible(), way.what);
    QVERIFY2(dialog->result() == way.result, way.what);
  }
  // Enter on a focused button presses that button.
  auto dialog = open_window();
  QPushButton* stop = button(*dialog, IDC_STOP);
  QSignalSpy clicked(stop, &QPushButton::clicked);
  QTest::keyClick(stop, Qt::Key_Return);
  QCOMPARE(clicked.count(), 1);
  QVERIFY(dialog->isVisible());
}

// Ended from a terminal or a script, the program closes its window as the
// close box does (and so finishes a recording).
void WindowTest::term_signal_closes_window() {
  auto dialog = open_window();
  CvelmoDlg* window = dialog.get();
  QVERIFY(app_signals_route(window, [window] { window->on_command(IDCANCEL); }));
  std::raise(SIGTERM);
  QVERIFY(wait_for([&] { return !dialog->isVisible(); }));
  QCOMPARE(dialog->result(), int(IDCANCEL));
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_window.moc"
