// The main window under the offscreen platform, without a camera: its
// children, the proportional layout, the REC label, the About box, the
// commands that need no preview (Stop, Record, Playback, closing), the keys,
// the full-screen picture and the end by a signal. In Chinese, the language
// of the camera viewer's own texts; settings in a folder of the test's own.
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
#include <QStatusBar>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "about_dlg.h"
#include "app_args.h"
#include "app_language.h"
#include "app_signals.h"
#include "camsim.h"
#include "cmd_dialog.h"
#include "command_channel.h"
#include "control_dialogs.h"
#include "live_view.h"
#include "dialog_font.h"
#include "live_status.h"
#include "folder_opener.h"
#include "media_files.h"
#include "rec_display.h"
#include "recorder.h"
#include "shell.h"
#include "stream_context.h"
#include "zudared.h"
#include "test_window_support.h"
#include "velmo_dlg.h"
#include "video_panel.h"

namespace {

// The window's own address: no camera listens there.
constexpr const char* ADDRESS = "127.0.0.249";
// The simulated camera of the settings test, and an address where none runs.
constexpr const char* SETTINGS_CAMERA = "127.0.0.238";
constexpr const char* NO_CAMERA = "127.0.0.237";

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

// The visible dialogs other than `main`, the modal boxes open over it.
int open_boxes(QWidget* main) {
  int count = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != main && w->isVisible() && qobject_cast<QDialog*>(w) != nullptr) count++;
  }
  return count;
}

// Whether every child is visible as the template has it (the REC label
// hidden).
bool children_as_template(const CvelmoDlg& dialog) {
  for (QWidget* child : dialog.children_in_order()) {
    if (child->isVisible() == (child == dialog.control(IDC_REC_LABEL))) return false;
  }
  return true;
}

uint32_t fake_now = 0;
uint32_t fake_tick() { return fake_now; }

// A recording needs a stream size: the window's live view runs a preview of
// a simulated camera of its own (drawing nowhere, the window idle as before
// Start) until the end of the test.
struct FakeVideoSize {
  explicit FakeVideoSize(CvelmoDlg& dialog)
      : view(dialog.controller().live_view()), camera(window_test_camera("127.0.0.240")) {
    if (!view.start("127.0.0.240", 0)) qWarning("the preview did not start");
    if (!wait_for([this] { return view.video_width() > 0; })) qWarning("no video arrived");
    // The status line (and the REC label) see the pictures from now on.
    dialog.live_status()->refresh();
  }
  ~FakeVideoSize() {
    view.stop();
    camsim_stop(camera);
  }
  LiveView& view;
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
  void term_signal_closes_open_boxes();
  void keys_work_whichever_button_has_focus();
  void picture_full_screen_and_back();
  void settings_talk_to_the_window_camera();
};

void WindowTest::children_follow_the_template() {
  auto dialog = open_window();
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Vantel"));
  DialogBaseUnits base = dialog_font_base_units(dialog->font());
  // The template's client area, and the status line's strip below it.
  QSize client = dialog_rect(MAIN_RECT, base).size();
  QCOMPARE(dialog->size(), QSize(client.width(), client.height() + dialog->status_bar()->height()));
  QCOMPARE(dialog->status_bar()->geometry(), QRect(0, client.height(), client.width(), dialog->status_bar()->height()));
  const auto& children = dialog->children_in_order();
  size_t made = 0;
  for (const ControlTemplate& t : main_children) {
    // The template's hidden children are never shown, and so never made; the
    // REC label is, for it shows while recording.
    if (t.hidden && t.id != IDC_REC_LABEL) {
      if (t.id != CONTROL_NO_ID) QVERIFY(dialog->control(t.id) == nullptr);
      continue;
    }
    QVERIFY(made < children.size());
    QWidget* child = children[made++];
    // The captions in the user's language.
    QString caption = QCoreApplication::translate("CvelmoDlg", t.caption);
    QVERIFY2(child->isVisible() == !t.hidden, qPrintable(QString("child %1").arg(made - 1)));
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
  QCOMPARE(children.size(), made);
  // Nothing else hides in the window: no edit field, one group box.
  QVERIFY(dialog->findChildren<QLineEdit*>().isEmpty());
  QCOMPARE(dialog->findChildren<QGroupBox*>().size(), 1);
  QCOMPARE(dialog->camera_address(), QString::fromLatin1(ADDRESS));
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
  const QSize odd(normal.width() * 137 / 100 + 1, normal.height() * 113 / 100 + 3);
  dialog->resize(odd);
  QVERIFY(wait_for([&] { return dialog->size() == odd; }));
  const QList<QRect> at_odd = child_rects(*dialog);
  // Sizes below the smallest the captions allow stop at it.
  for (QSize size : {QSize(301, 97), QSize(1201, 803), normal, QSize(50, 40)}) {
    dialog->resize(size);
    QSize expected = size.expandedTo(dialog->minimumSize());
    QVERIFY(wait_for([&] { return dialog->size() == expected; }));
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
  QCOMPARE(QString::fromStdString(app_version_text()), QStringLiteral("1.0"));
  QVERIFY(texts.contains(QStringLiteral("Vantel，1.0 版")));
  QCOMPARE(texts.size(), 2);
  for (QLabel* label : about.findChildren<QLabel*>()) {
    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
  }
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
  auto dialog = open_window();
  FakeVideoSize video(*dialog);
  dialog->controller().set_tick_source(fake_tick);
  QLabel* label = rec_label(*dialog);
  // The tick count wraps 4 seconds into the recording.
  const uint32_t start = 0xFFFFF060u;
  fake_now = start;
  QTest::mouseClick(button(*dialog, IDC_RECORD), Qt::LeftButton);
  QCOMPARE(button(*dialog, IDC_RECORD)->text(), QStringLiteral("停止录像"));
  QVERIFY(label->isVisible());
  QVERIFY(dialog->controller().recording_timer_running());
  QCOMPARE(dialog->controller().recording_start_tick(), start);
  QCOMPARE(media.files(".avi").size(), 1);

  const std::pair<uint32_t, const char*> ticks[] = {
      {0, "录像：00:00"},       {4000, "录像：00:04"},       {59999, "录像：00:59"},
      {3599000, "录像：59:59"}, {3600000, "录像：01:00:00"}, {360000000, "录像：100:00:00"},
  };
  for (const auto& [elapsed_ms, text] : ticks) {
    fake_now = start + elapsed_ms;
    dialog->on_timer(REC_TIMER_ID);
    QCOMPARE(label->text(), QString::fromUtf8(text));
  }

  QTest::mouseClick(button(*dialog, IDC_RECORD), Qt::LeftButton);
  QCOMPARE(button(*dialog, IDC_RECORD)->text(), QStringLiteral("录像"));
  QVERIFY(!label->isVisible());
  QVERIFY(!dialog->controller().recording_timer_running());
  QVERIFY(!dialog->controller().recording());
  // Timers of other ids change nothing; timer 100 would show the label.
  for (int id : {0, 1, 99, 101, 1000}) dialog->on_timer(id);
  QVERIFY(!label->isVisible());
  QCOMPARE(label->text(), QStringLiteral("录像：100:00:00"));
  dialog->on_timer(REC_TIMER_ID);
  QVERIFY(label->isVisible());
}

void WindowTest::record_before_video_creates_no_file() {
  TestMediaDir media;
  auto dialog = open_window();
  QTest::mouseClick(button(*dialog, IDC_RECORD), Qt::LeftButton);
  QCOMPARE(button(*dialog, IDC_RECORD)->text(), QStringLiteral("录像"));
  QVERIFY(!rec_label(*dialog)->isVisible());
  QVERIFY(!dialog->controller().recording_timer_running());
  QVERIFY(!dialog->controller().recording());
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
  auto dialog = open_window();
  FakeVideoSize video(*dialog);
  ModalCloser closer;
  QTest::mouseClick(button(*dialog, IDC_RECORD), Qt::LeftButton);
  media_files_set_folder("");
  QCOMPARE(closer.seen().size(), 1);
  const ModalCloser::Seen& box = closer.seen().at(0);
  QVERIFY(box.message_box);
  QCOMPARE(box.title, QStringLiteral("velmo"));
  // The text as it always was (in the window's language), and why on a line
  // of its own.
  const QStringList lines = box.text.split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 2);
  const QString text = QCoreApplication::translate("CvelmoDlg", "record fail, cannot create the file %1");
  QVERIFY2(lines[0].startsWith(text.arg(folder + "/")) && lines[0].endsWith(".avi"), qPrintable(box.text));
  QCOMPARE(lines[1], QString::fromLocal8Bit(std::strerror(ENOTDIR)));
  QCOMPARE(box.buttons, 1);
  QCOMPARE(box.icon, int(QMessageBox::NoIcon));
  QCOMPARE(button(*dialog, IDC_RECORD)->text(), QStringLiteral("录像"));
  QVERIFY(!rec_label(*dialog)->isVisible());
  QVERIFY(!dialog->controller().recording_timer_running());
  QVERIFY(!dialog->controller().recording());
  QCOMPARE(dialog->controller().live_view().recorder().is_open, uint8_t(0));
}

void WindowTest::stop_without_preview() {
  auto dialog = open_window();
  for (int press = 0; press < 2; press++) {
    QTest::mouseClick(button(*dialog, IDC_STOP), Qt::LeftButton);
    QVERIFY(button(*dialog, IDC_START)->isEnabled());
    QVERIFY(dialog->controller().live_view().preview().context() == nullptr);
    QCOMPARE(dialog->controller().live_view().video_width(), 0);
  }
}

void WindowTest::playback_opens_media_folder() {
  TestMediaDir media;
  const QString folder = media.path() + "/not/yet/there";
  media_files_set_folder(folder.toStdString());
  QStringList opened;
  folder_opener_set([&](const QString& path, const QString&) {
    opened.append(path);
    return true;
  });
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
  QVERIFY(app_signals_route(window, [window] { window->reject(); }));
  std::raise(SIGTERM);
  QVERIFY(wait_for([&] { return !dialog->isVisible(); }));
  QCOMPARE(dialog->result(), int(IDCANCEL));
}

// With a box open over the window (About; the settings dialog with one of
// its messages over it), a signal closes every box and then the window, and
// each box's own run ends: nothing lingers.
void WindowTest::term_signal_closes_open_boxes() {
  struct Case {
    const char* what;
    std::function<void(CvelmoDlg*)> open;  // returns when the box's run has ended
    int boxes;                             // open when the signal comes
  };
  const Case cases[] = {
      {"About", [](CvelmoDlg* d) { d->on_sys_command(SYSCMD_ABOUT); }, 1},
      {"settings and its message", [](CvelmoDlg* d) { control_dialogs_run_settings(d, d->camera_address()); }, 2},
  };
  for (const Case& c : cases) {
    auto dialog = open_window();
    CvelmoDlg* window = dialog.get();
    QVERIFY(app_signals_route(window, [window] { window->close_everything(); }));
    bool clicked = false;
    bool raised = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      // In the settings dialog, a name that is too short brings a message.
      auto* settings = qobject_cast<cmd_Dialog*>(QApplication::activeModalWidget());
      if (settings != nullptr && !clicked) {
        clicked = true;
        auto* set_name = settings->findChild<QPushButton*>(QStringLiteral("1005"));
        QTimer::singleShot(0, set_name, &QPushButton::click);
      }
      if (!raised && open_boxes(window) == c.boxes) {
        raised = true;
        std::raise(SIGTERM);
      }
    });
    watch.start(5);
    c.open(window);
    watch.stop();
    QVERIFY2(raised, c.what);
    QVERIFY2(wait_for([&] { return !window->isVisible(); }), c.what);
    QCOMPARE(window->result(), int(IDCANCEL));
    QCOMPARE(open_boxes(window), 0);
    QCOMPARE(command_socket, -1);
  }
}

// Space, R and Ctrl+O work as a person presses them, also while a button
// has the focus, and that button is not clicked as well.
void WindowTest::keys_work_whichever_button_has_focus() {
  TestMediaDir media;
  QStringList opened;
  folder_opener_set([&](const QString& path, const QString&) {
    opened.append(path);
    return true;
  });
  auto dialog = open_window();
  FakeVideoSize video(*dialog);
  QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
  for (int focused : {IDC_STOP, IDC_TAKE_PHOTO, IDC_RECORD, IDC_PLAYBACK}) {
    const QString what = QStringLiteral("focus on %1").arg(focused);
    QPushButton* focus = button(*dialog, focused);
    focus->setFocus();
    QVERIFY(focus->hasFocus());
    QSignalSpy clicked(focus, &QPushButton::clicked);

    // The preview's next picture becomes the photo.
    qsizetype photos = media.files(".jpg").size();
    QTest::keyClick(focus, Qt::Key_Space);
    QVERIFY2(wait_for([&] { return media.files(".jpg").size() == photos + 1; }), qPrintable(what));

    QTest::keyClick(focus, Qt::Key_R);
    QVERIFY2(dialog->controller().recording(), qPrintable(what));
    QVERIFY(rec_label(*dialog)->isVisible());
    QCOMPARE(button(*dialog, IDC_RECORD)->text(), QStringLiteral("停止录像"));
    QTest::keyClick(focus, Qt::Key_R);
    QVERIFY2(!dialog->controller().recording(), qPrintable(what));
    QVERIFY(!rec_label(*dialog)->isVisible());

    qsizetype before = opened.size();
    QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(opened.size(), before + 1);

    QVERIFY2(clicked.count() == 0, qPrintable(what));
    QVERIFY(focus->hasFocus());
  }
  folder_opener_set(nullptr);
  QCOMPARE(media.files(".avi").size(), 4);

  // The context menu lists the keys.
  ModalCloser closer;
  dialog->action_shortcuts()->trigger();
  QCOMPARE(closer.seen().size(), 1);
  for (const char* key : {"F11", "Ctrl+O", "Esc"}) QVERIFY2(closer.seen()[0].text.contains(key), key);
  QCOMPARE(closer.seen()[0].title, QStringLiteral("键盘快捷键"));
  QVERIFY(dialog->isVisible());
}

// F11 or a double click shows the picture alone, full screen; Esc (or F11,
// or another double click) goes back to the window as it was. Outside full
// screen Esc closes the window, as always.
void WindowTest::picture_full_screen_and_back() {
  TestMediaDir media;
  auto dialog = open_window();
  FakeVideoSize video(*dialog);
  QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
  const QSize normal = dialog->size();
  const QList<QRect> initial = child_rects(*dialog);
  QWidget* panel = dialog->video_panel();
  QSignalSpy changed(dialog.get(), &CvelmoDlg::picture_fullscreen_changed);
  auto key = [&](Qt::Key k) { QTest::keyClick(dialog.get(), k); };
  auto double_click = [&] { QTest::mouseDClick(panel, Qt::LeftButton, {}, panel->rect().center()); };
  struct Way {
    const char* what;
    std::function<void()> enter;
    std::function<void()> leave;
  };
  const Way ways[] = {
      {"F11, Esc", [&] { key(Qt::Key_F11); }, [&] { key(Qt::Key_Escape); }},
      {"F11, F11", [&] { key(Qt::Key_F11); }, [&] { key(Qt::Key_F11); }},
      {"double click, double click", double_click, double_click},
      {"double click, Esc", double_click, [&] { key(Qt::Key_Escape); }},
  };
  for (const Way& way : ways) {
    way.enter();
    QVERIFY2(wait_for([&] { return dialog->isFullScreen(); }), way.what);
    QVERIFY(dialog->picture_fullscreen());
    QVERIFY(wait_for([&] { return panel->geometry() == dialog->rect(); }));
    for (QWidget* child : dialog->children_in_order()) QVERIFY(child == panel || !child->isVisible());
    // The keys still work: a recording started full screen shows its label
    // once the window is back.
    key(Qt::Key_R);
    QVERIFY(dialog->controller().recording());
    way.leave();
    QVERIFY2(wait_for([&] { return !dialog->isFullScreen() && dialog->size() == normal; }), way.what);
    QVERIFY2(dialog->isVisible(), way.what);
    QVERIFY(!dialog->picture_fullscreen());
    QCOMPARE(child_rects(*dialog), initial);
    QVERIFY(rec_label(*dialog)->isVisible());
    key(Qt::Key_R);
    QVERIFY(!dialog->controller().recording());
    QVERIFY2(children_as_template(*dialog), way.what);
  }
  QCOMPARE(changed.count(), 8);
  key(Qt::Key_Escape);
  QVERIFY(!dialog->isVisible());
  QCOMPARE(dialog->result(), int(IDCANCEL));
}

// The settings dialog talks to the window's camera (--camera) from the
// start, before any Start.
void WindowTest::settings_talk_to_the_window_camera() {
  Camsim* camera = window_test_camera(SETTINGS_CAMERA);
  QVERIFY(camera != nullptr);
  // The library's address buffers name another address: the window does
  // not go by them.
  std::snprintf(command_ip, sizeof command_ip, "%s", NO_CAMERA);
  std::snprintf(video_ip, sizeof video_ip, "%s", NO_CAMERA);
  auto dialog = std::make_unique<CvelmoDlg>(QString::fromLatin1(SETTINGS_CAMERA));
  dialog->show();
  {
    ModalCloser closer;
    cmd_Dialog settings(dialog.get(), dialog->camera_address());
    settings.show();
    QTest::mouseClick(settings.findChild<QPushButton*>(QStringLiteral("1019")), Qt::LeftButton);
    QVERIFY(wait_for([&] { return !closer.seen().isEmpty(); }));
    QVERIFY2(closer.seen()[0].text.startsWith(QStringLiteral("支持的分辨率如下：")), qPrintable(closer.seen()[0].text));
    settings.reject();
  }
  QVERIFY(camsim_device(camera).replies > 0);
  dialog.reset();
  camsim_stop(camera);
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Settings go to a folder of the test's own.
  QTemporaryDir config;
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  QApplication app(argc, argv);
  app_language_install(QLocale(QLocale::Chinese, QLocale::China));
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_window.moc"
