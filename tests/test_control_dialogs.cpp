// The settings dialog and "Find cameras…" on the offscreen platform, against
// simulated cameras on 127.0.160.x; every search sweeps 127.0.160.0/24. In
// Chinese, the language of the camera viewer's own texts.
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_language.h"
#include "shell.h"
#include "camsim.h"
#include "cmd_dialog.h"
#include "command_channel.h"
#include "control_dialogs.h"
#include "control_message.h"
#include "dialog_font.h"
#include "device_search.h"
#include "find_cameras_dialog.h"
#include "test_window_support.h"
#include "zudared.h"

namespace {

// The network base every search here sweeps.
constexpr const char* SEARCH_BASE = "127.0.160.0";

// Lets unique_ptr stop the simulator however the slot ends, including an early return from a
// failed QCOMPARE.
struct CameraStop {
  void operator()(Camsim* camera) const { camsim_stop(camera); }
};
// Stopped however the test function ends.
using Camera = std::unique_ptr<Camsim, CameraStop>;

// Five frames per second and a 200 ms reboot keep the simulator fast. If it does not start, a
// failure is recorded and an empty Camera comes back, whose deleter is never called.
Camera start_camera(const char* address, CamsimFaults faults = {}) {
  CamsimOptions options;
  options.address = address;
  options.fps = 5;
  options.reboot_ms = 200;
  options.faults = faults;
  Camsim* camera = camsim_start(options);
  if (camera == nullptr) QTest::qFail("the simulated camera does not start", __FILE__, __LINE__);
  return Camera(camera);
}

// The camera the dialogs talk to, as the window would give it.
QString camera_address;
void set_camera_address(const char* address) { camera_address = QString::fromLatin1(address); }
QString current_camera() { return camera_address; }

// Looks a widget up by object name; when none matches, it records a failure and returns null.
template <typename T>
T* child(QWidget* parent, const QString& name) {
  T* widget = parent->findChild<T*>(name);
  if (widget == nullptr) QTest::qFail(qPrintable(QStringLiteral("no control ") + name), __FILE__, __LINE__);
  return widget;
}

// The dialog's controls are named by their numeric id written as text.
template <typename T>
T* control(QWidget* parent, int id) {
  return child<T>(parent, QString::number(id));
}

// Clicks `button` and returns the message box it showed (closed by `closer`).
ModalCloser::Seen click_for_box(QPushButton* button, const ModalCloser& closer) {
  // Taking the count before the click makes only a box shown by this click count; when none
  // appears in time, an empty Seen comes back.
  qsizetype before = closer.seen().size();
  QTest::mouseClick(button, Qt::LeftButton);
  if (!wait_for([&] { return closer.seen().size() > before; })) return {};
  return closer.seen().last();
}

}  // namespace

class TestControlDialogs : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Nothing here ever goes to the default camera address.
    set_camera_address("127.0.160.250");
  }

  void settings_layout() {
    // The address ends in .250, where no simulator runs, so a layout test opens a channel that
    // never talks to a camera.
    cmd_Dialog dialog(nullptr, camera_address);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Command"));
    // The size is given in dialog units, 283 by 159, and turned into pixels with the font's base
    // units, so the expected pixels follow whatever font the platform gives.
    DialogBaseUnits base = dialog_font_base_units(dialog.font());
    DialogRect size = dialog_rect_to_pixels({0, 0, 283, 159}, base);
    QCOMPARE(dialog.size(), QSize(size.w, size.h));

    // Each case names a control by id, whether it is an edit field or a button, its starting text,
    // and its rectangle in dialog units. The table's order is also the expected Tab order.
    struct Case {
      int id;
      bool edit;
      const char* text;
      DialogRect units;
    } cases[] = {
        {1004, true, "", {27, 29, 48, 14}},
        {1005, false, "修改WIFI名", {86, 29, 50, 14}},
        {1007, true, "", {148, 29, 49, 14}},
        {1009, false, "修改密码", {205, 29, 50, 14}},
        {1013, true, "480", {107, 74, 52, 14}},
        {1014, true, "640", {33, 74, 55, 14}},
        {1015, false, "修改分辨率", {182, 74, 68, 14}},
        {1016, false, "密码清除", {29, 114, 50, 14}},
        {1017, false, "重启设备", {201, 114, 50, 14}},
        {1019, false, "获取分辨率", {108, 114, 50, 14}},
    };
    QStringList expected_order;
    for (const Case& c : cases) {
      QWidget* widget = control<QWidget>(&dialog, c.id);
      QString text = c.edit ? qobject_cast<QLineEdit*>(widget)->text() : qobject_cast<QPushButton*>(widget)->text();
      QVERIFY2(c.edit ? qobject_cast<QLineEdit*>(widget) != nullptr : qobject_cast<QPushButton*>(widget) != nullptr,
               qPrintable(widget->objectName()));
      QCOMPARE(text, QString::fromUtf8(c.text));
      DialogRect r = dialog_rect_to_pixels(c.units, base);
      // Geometry is compared in pixels after the same conversion the dialog size used.
      QCOMPARE(widget->geometry(), QRect(r.x, r.y, r.w, r.h));
      QVERIFY(widget->isVisible());
      QVERIFY(widget->focusPolicy() & Qt::TabFocus);
      expected_order << QString::number(c.id);
      if (!c.edit) continue;
      // Each field has its label above it.
      auto* label = child<QLabel>(&dialog, QStringLiteral("label_%1").arg(c.id));
      QCOMPARE(label->buddy(), widget);
      QVERIFY(!label->text().isEmpty() && label->isVisible());
      // Checks that the label's bottom edge is above the field's top edge.
      QVERIFY(label->geometry().bottom() < widget->geometry().top());
      // The password is masked, until the toggle after it shows it.
      auto* edit = qobject_cast<QLineEdit*>(widget);
      QCOMPARE(edit->echoMode(), c.id == 1007 ? QLineEdit::Password : QLineEdit::Normal);
      if (c.id == 1007) {
        auto* show = child<QCheckBox>(&dialog, QStringLiteral("show_password"));
        show->click();
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        show->click();
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        // The show-password toggle comes right after the password field in the Tab order.
        expected_order << show->objectName();
      }
    }
    // All six buttons are the six in the table, so the dialog has no other button.
    QCOMPARE(dialog.findChildren<QPushButton*>().size(), 6);
    // The size fields take digits only.
    for (int id : {1013, 1014}) {
      QLineEdit* size = control<QLineEdit>(&dialog, id);
      size->clear();
      // Typing mixed text leaves only its digits: "64a0x" becomes "640".
      QTest::keyClicks(size, QStringLiteral("64a0x"));
      QCOMPARE(size->text(), QStringLiteral("640"));
    }

    // The focus starts on the name field; Tab visits the table's order, the
    // height field (right) before the width field (left).
    QCOMPARE(dialog.focusWidget(), control<QWidget>(&dialog, 1004));
    QStringList order;
    QWidget* w = control<QWidget>(&dialog, 1004);
    // Walks nextInFocusChain once round the ring, starting and ending at the name field, and keeps
    // each Tab-focusable widget other than the dialog itself.
    do {
      if (w->focusPolicy() & Qt::TabFocus && w != &dialog) order << w->objectName();
      w = w->nextInFocusChain();
    } while (w != control<QWidget>(&dialog, 1004));
    QCOMPARE(order, expected_order);
    // Shows that the height field sits to the right of the width field even though Tab reaches it
    // first.
    QVERIFY(control<QWidget>(&dialog, 1013)->x() > control<QWidget>(&dialog, 1014)->x());
    dialog.reject();

    // With a live picture the size fields start from its size.
    cmd_Dialog live(nullptr, camera_address, QSize(1280, 720));
    live.show();
    QCOMPARE(control<QLineEdit>(&live, 1014)->text(), QStringLiteral("1280"));
    QCOMPARE(control<QLineEdit>(&live, 1013)->text(), QStringLiteral("720"));
    live.reject();
  }

  void settings_messages() {
    Camera camera = start_camera("127.0.160.2");
    set_camera_address("127.0.160.2");
    ModalCloser closer;
    // Questions are accepted, so buttons that ask first go on to send.
    closer.set_confirm(true);
    cmd_Dialog dialog(nullptr, camera_address);
    dialog.show();
    // Constructing the dialog opens the command channel.
    QVERIFY(dialog.channel().is_open());

    const std::string name33(33, 'n');
    const char* name_rule = "错误的WIFI名，请重新输入\nWiFi 名称须为 4 到 32 个字节。";
    const char* size_rule = "错误的分辨率\n宽和高须为 1 到 65535 的整数。";
    const char* list_text =
        "支持的分辨率如下：\n"
        "0：1280 X 720\t@15\n"
        "1： 640 X 480\t@30\n"
        "2： 320 X 240\t@30\n"
        "3： 160 X 120\t@30\n";
    struct Field {
      int id;
      std::string value;
    };
    struct Case {
      int button;
      std::vector<Field> fields;  // filled before the click
      const char* text;
      QMessageBox::Icon icon;
      bool sent;
    } cases[] = {
        {1005, {{1004, "abc"}}, name_rule, QMessageBox::Warning, false},
        {1005, {{1004, name33}}, name_rule, QMessageBox::Warning, false},
        {1005, {{1004, "abcd"}}, "设置名称成功！", QMessageBox::Information, true},
        {1009, {{1007, "1234567"}}, "错误的密码，请重新输入。\nWiFi 密码须为 8 到 32 个字节。", QMessageBox::Warning, false},
        {1009, {{1007, "12345678"}}, "设置密码成功！", QMessageBox::Information, true},
        {1015, {{1014, "abc"}, {1013, "480"}}, size_rule, QMessageBox::Warning, false},
        {1015, {{1014, "0"}, {1013, "480"}}, size_rule, QMessageBox::Warning, false},
        {1015, {{1014, "640"}, {1013, "-480"}}, size_rule, QMessageBox::Warning, false},
        {1015, {{1014, "640abc"}, {1013, "480"}}, size_rule, QMessageBox::Warning, false},
        {1015, {{1014, "65536"}, {1013, "480"}}, size_rule, QMessageBox::Warning, false},
        {1015, {{1014, "320"}, {1013, "240"}}, "修改成功", QMessageBox::Information, true},
        {1016, {}, "设置成功！", QMessageBox::Information, true},
        {1019, {}, list_text, QMessageBox::Information, true},
    };
    for (const Case& c : cases) {
      for (const Field& f : c.fields) control<QLineEdit>(&dialog, f.id)->setText(QString::fromStdString(f.value));
      // Copies of one request share its sequence number: a copy of the
      // request before arriving late does not count as sent.
      uint32_t before = camsim_device(camera.get()).last_sequence;
      ModalCloser::Seen seen = click_for_box(control<QPushButton>(&dialog, c.button), closer);
      QVERIFY2(seen.message_box, c.text);
      QCOMPARE(seen.title, QStringLiteral("velmo"));
      QCOMPARE(seen.text, QString::fromUtf8(c.text));
      QCOMPARE(seen.icon, int(c.icon));
      QCOMPARE(seen.buttons, 1);
      // A change in last_sequence must match the case's sent flag exactly: refused input must
      // leave it unchanged.
      QVERIFY2((camsim_device(camera.get()).last_sequence != before) == c.sent, c.text);
    }
    CamsimDevice device = camsim_device(camera.get());
    QCOMPARE(device.name, std::string("abcd"));
    QCOMPARE(device.width, 320);  // the width field, 1014, is sent as the width
    QCOMPARE(device.height, 240);
    // The password is empty because the 1016 case cleared it after the 1009 case set it.
    QCOMPARE(device.password, std::string());  // cleared after it was set

    // Reboot and No password ask first: declined, nothing is sent.
    closer.set_confirm(false);
    // Declining the question must send nothing. Pending events are processed first, so anything
    // queued by the click has run before the check.
    for (int button : {1016, 1017}) {
      uint32_t before = camsim_device(camera.get()).last_sequence;
      ModalCloser::Seen question = click_for_box(control<QPushButton>(&dialog, button), closer);
      QCOMPARE(question.icon, int(QMessageBox::Question));
      QCOMPARE(question.buttons, 2);
      QCoreApplication::processEvents();
      QCOMPARE(camsim_device(camera.get()).last_sequence, before);
    }
    closer.set_confirm(true);
    ModalCloser::Seen reboot = click_for_box(control<QPushButton>(&dialog, 1017), closer);
    QCOMPARE(reboot.text, QStringLiteral("设置成功！"));
    // The reboot counts on the simulator only after its reboot delay, so this check waits.
    QVERIFY(wait_for([&] { return camsim_device(camera.get()).reboots == 1; }));
    dialog.reject();
    // Rejecting the dialog closes its channel.
    QVERIFY(!dialog.channel().is_open());
  }

  void settings_failures_against_a_silent_camera() {
    CamsimFaults silent;
    // The simulator receives commands but answers none, so every command uses up its attempts.
    silent.command_silent = true;
    Camera camera = start_camera("127.0.160.3", silent);
    set_camera_address("127.0.160.3");
    ModalCloser closer;
    closer.set_confirm(true);
    cmd_Dialog dialog(nullptr, camera_address);
    dialog.show();
    // A valid name makes 1005 reach the camera instead of stopping at the input check; 1015 uses
    // the default 640 by 480.
    control<QLineEdit>(&dialog, 1004)->setText(QStringLiteral("abcd"));
    struct Case {
      int button;
      const char* text;
      QMessageBox::Icon icon;
    } cases[] = {
        {1005, "设置失败！", QMessageBox::Warning},
        {1015, "修改失败", QMessageBox::Warning},
        {1017, "设置失败！", QMessageBox::Warning},
        {1019, "获取失败，请重试！", QMessageBox::Warning},
    };
    for (const Case& c : cases) {
      ModalCloser::Seen seen = click_for_box(control<QPushButton>(&dialog, c.button), closer);
      QCOMPARE(seen.text, QString::fromUtf8(c.text));
      QCOMPARE(seen.icon, int(c.icon));
    }
    // Shows the failures came from commands that reached the camera, not from input checks.
    QVERIFY(camsim_device(camera.get()).requests > 0);
    dialog.reject();
  }

  void settings_closing_releases_the_channel() {
    // No simulator at this address; opening still succeeds because opening sends nothing.
    set_camera_address("127.0.160.250");
    enum Way { ENTER, ESCAPE, CLOSE_BOX };
    struct Case {
      Way way;
      int result;
    } cases[] = {{ENTER, QDialog::Accepted}, {ESCAPE, QDialog::Rejected}, {CLOSE_BOX, QDialog::Rejected}};
    for (const Case& c : cases) {
      cmd_Dialog dialog(nullptr, camera_address);
      dialog.show();
      QVERIFY(dialog.channel().is_open());
      QWidget* name = control<QWidget>(&dialog, 1004);
      QCOMPARE(dialog.focusWidget(), name);
      if (c.way == ENTER) QTest::keyClick(name, Qt::Key_Return);
      if (c.way == ESCAPE) QTest::keyClick(name, Qt::Key_Escape);
      if (c.way == CLOSE_BOX) dialog.close();
      QVERIFY(!dialog.isVisible());
      QCOMPARE(dialog.result(), c.result);
      QVERIFY(!dialog.channel().is_open());
    }
  }

  void find_cameras_lists_picks_and_sets_up() {
    CamsimFaults wrong;
    // This camera answers the search, but its command replies carry the wrong code, so its station
    // set-up goes unacknowledged.
    wrong.command_wrong_code = true;
    Camera cameras[] = {start_camera("127.0.160.10"), start_camera("127.0.160.11"),
                        start_camera("127.0.160.12", wrong)};
    set_camera_address("127.0.160.250");
    QStringList picked;
    ModalCloser closer;
    // The callback runs on "use": it records the picked address and updates camera_address, which
    // current_camera then returns.
    FindCamerasDialog dialog(nullptr, QString::fromLatin1(SEARCH_BASE), current_camera, [&](const QString& address) {
      picked << address;
      camera_address = address;
    });
    dialog.show();
    QCOMPARE(child<QLineEdit>(&dialog, "search_base")->text(), QString::fromLatin1(SEARCH_BASE));
    // Station set-up stays disabled until a camera has been picked.
    QVERIFY(!child<QPushButton>(&dialog, "station")->isEnabled());
    QTest::mouseClick(child<QPushButton>(&dialog, "search"), Qt::LeftButton);
    QVERIFY(find_cameras_searching());

    // The list fills while the search runs.
    QListWidget* found = child<QListWidget>(&dialog, "found");
    QVERIFY(wait_for([&] { return found->count() == 3; }));
    QStringList addresses;
    for (int i = 0; i < found->count(); i++) {
      QString address = found->item(i)->data(Qt::UserRole).toString();
      addresses << address;
      // The item text is the position and the address, and the address alone is kept under
      // Qt::UserRole.
      QCOMPARE(found->item(i)->text(), QStringLiteral("%1 : %2").arg(i + 1).arg(address));
    }
    // Sorted because the order in which cameras answer varies.
    addresses.sort();
    QCOMPARE(addresses, (QStringList{"127.0.160.10", "127.0.160.11", "127.0.160.12"}));

    // The sweep ends by itself and says how many answered.
    QPushButton* search = child<QPushButton>(&dialog, "search");
    QVERIFY(wait_for([&] { return !find_cameras_searching(); }));
    QVERIFY(!search_is_running());
    QCOMPARE(child<QLabel>(&dialog, "status")->text(), QStringLiteral("找到 3 个摄像头"));
    QCOMPARE(search->text(), QStringLiteral("重新搜索"));
    QVERIFY(search->isEnabled());
    QCOMPARE(found->count(), 3);

    // Station set-up for a picked camera: refused before anything is sent
    // (an empty or too long name, a password no WPA network has), declined
    // at the question, acknowledged, not acknowledged.
    const char* ok_text = "set ok\n请让本电脑也加入 HomeNet，然后按“重新搜索”，在该网络中找到摄像头的新地址。";
    const char* fail_text = "set fail.\n摄像头没有确认。请检查摄像头已开机、本电脑在它的网络中，然后重试。";
    const char* name_rule = "网络名称须为 1 到 32 个字节。";
    const char* password_rule = "WiFi 密码须为 8 到 32 个字节；开放网络不填密码。";
    struct Case {
      const char* address;
      std::string name;
      const char* password;
      bool confirm;
      const char* text;  // null: the question, declined
      QMessageBox::Icon icon;
      bool stored;
    } cases[] = {
        {"127.0.160.11", "", "secret123", true, name_rule, QMessageBox::Warning, false},
        {"127.0.160.11", std::string(33, 'n'), "secret123", true, name_rule, QMessageBox::Warning, false},
        {"127.0.160.11", "HomeNet", "12345", true, password_rule, QMessageBox::Warning, false},
        {"127.0.160.11", "HomeNet", "secret123", false, nullptr, QMessageBox::Question, false},
        {"127.0.160.11", "HomeNet", "secret123", true, ok_text, QMessageBox::Information, true},
        {"127.0.160.11", "OpenNet", "", true, "set ok\n请让本电脑也加入 OpenNet，然后按“重新搜索”，在该网络中找到摄像头的新地址。",
         QMessageBox::Information, true},
        {"127.0.160.12", "HomeNet", "secret123", true, fail_text, QMessageBox::Warning, true},
    };
    for (const Case& c : cases) {
      closer.set_confirm(c.confirm);
      // Index 1 is the simulator at .11 and index 2 the one at .12.
      Camsim* camera = cameras[std::string(c.address) == "127.0.160.11" ? 1 : 2].get();
      // MatchEndsWith finds the item whose text ends with the address, the "n : address" form
      // checked above.
      QList<QListWidgetItem*> items = found->findItems(QString::fromLatin1(c.address), Qt::MatchEndsWith);
      QCOMPARE(items.size(), 1);
      found->setCurrentItem(items[0]);
      QTest::mouseClick(child<QPushButton>(&dialog, "use"), Qt::LeftButton);
      QCOMPARE(picked.last(), QString::fromLatin1(c.address));
      QCOMPARE(dialog.picked_address(), QString::fromLatin1(c.address));
      QCOMPARE(camera_address, QString::fromLatin1(c.address));
      QCOMPARE(child<QLabel>(&dialog, "start_camera")->text(),
               QStringLiteral("“开始”使用的摄像头：%1").arg(QString::fromLatin1(c.address)));

      child<QLineEdit>(&dialog, "station_name")->setText(QString::fromStdString(c.name));
      child<QLineEdit>(&dialog, "station_password")->setText(QString::fromLatin1(c.password));
      // station_params counts stored parameter sets; storing is compared with the case's flag, not
      // with the message shown.
      uint64_t before = camsim_device(camera).station_params;
      ModalCloser::Seen seen = click_for_box(child<QPushButton>(&dialog, "station"), closer);
      if (c.text != nullptr) QCOMPARE(seen.text, QString::fromUtf8(c.text));
      QCOMPARE(seen.icon, int(c.icon));
      QCoreApplication::processEvents();
      // The camera with the wrong code stores the parameters, yet the dialog reports failure
      // because no acknowledgement came.
      QCOMPARE(camsim_device(camera).station_params > before, c.stored);
      if (c.stored) QCOMPARE(camsim_device(camera).station_name, c.name);
    }

    // Closing (the close box) stops the search and joins its threads.
    dialog.close();
    QVERIFY(!dialog.isVisible());
    QVERIFY(!find_cameras_searching());
    QVERIFY(!search_is_running());
    set_camera_address("127.0.160.250");
  }

  void find_cameras_stop_for_the_window() {
    Camera camera = start_camera("127.0.160.20");
    // No pick callback is given, since this test never uses a camera.
    FindCamerasDialog dialog(nullptr, QString::fromLatin1(SEARCH_BASE), current_camera, nullptr);
    dialog.show();
    // Enter in the network field searches.
    QTest::keyClick(child<QLineEdit>(&dialog, "search_base"), Qt::Key_Return);
    QVERIFY(find_cameras_searching());
    QListWidget* found = child<QListWidget>(&dialog, "found");
    QVERIFY(wait_for([&] { return found->count() == 1; }));
    // The main window's close path, with the dialog still open.
    control_dialogs_stop_search();
    QVERIFY(!find_cameras_searching());
    QVERIFY(!search_is_running());
    QCOMPARE(found->count(), 1);
    control_dialogs_stop_search();  // nothing to stop
    // Text that is no address starts nothing.
    child<QLineEdit>(&dialog, "search_base")->setText(QStringLiteral("net"));
    QTest::mouseClick(child<QPushButton>(&dialog, "search"), Qt::LeftButton);
    QVERIFY(!find_cameras_searching());
    QCOMPARE(found->count(), 0);
    dialog.reject();
  }

  void find_cameras_shows_only_the_current_search() {
    Camera camera = start_camera("127.0.160.30");
    FindCamerasDialog dialog(nullptr, QString::fromLatin1(SEARCH_BASE), current_camera, nullptr);
    dialog.show();
    QPushButton* search = child<QPushButton>(&dialog, "search");
    QTest::mouseClick(search, Qt::LeftButton);
    // The camera is found while this thread handles no events: the
    // notification waits in the queue.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (search_found_count() < 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QCOMPARE(search_found_count(), 1);
    // A new search where nothing answers; then the old notification arrives.
    camera.reset();
    QTest::mouseClick(search, Qt::LeftButton);
    QVERIFY(find_cameras_searching());
    // Delivers the stale notification from the first search; it is dropped, so the list stays
    // empty and "use" stays disabled.
    QCoreApplication::processEvents();
    QListWidget* found = child<QListWidget>(&dialog, "found");
    QCOMPARE(found->count(), 0);
    QVERIFY(!child<QPushButton>(&dialog, "use")->isEnabled());
    dialog.reject();
    QVERIFY(!find_cameras_searching());
  }

  void find_cameras_says_why_no_search_runs() {
    FindCamerasDialog dialog(nullptr, QString::fromLatin1(SEARCH_BASE), current_camera, nullptr);
    dialog.show();
    {
      // No descriptor is left for the search's socket.
      rlimit saved{};
      getrlimit(RLIMIT_NOFILE, &saved);
      // dup returns the lowest free descriptor, which is closed again at once.
      int lowest_free = dup(0);
      close(lowest_free);
      rlimit tight = saved;
      // A soft limit equal to the lowest free descriptor allows no new descriptor, because every
      // descriptor must be below rlim_cur.
      tight.rlim_cur = rlim_t(lowest_free);
      setrlimit(RLIMIT_NOFILE, &tight);
      QTest::mouseClick(child<QPushButton>(&dialog, "search"), Qt::LeftButton);
      // The limit is restored right after the click, so only the search's own socket is refused.
      setrlimit(RLIMIT_NOFILE, &saved);
    }
    QVERIFY(!find_cameras_searching());
    QVERIFY(!search_is_running());
    QString status = child<QLabel>(&dialog, "status")->text();
    // The system's reason, whatever the language of the words around it.
    QVERIFY2(status.contains(QStringLiteral("can't open the search socket: ")), qPrintable(status));
    QVERIFY(child<QPushButton>(&dialog, "search")->isEnabled());
    // With no search running, "search" stays enabled and "stop" stays disabled.
    QVERIFY(!child<QPushButton>(&dialog, "stop")->isEnabled());
    dialog.reject();
  }

  void menu_entries_open_the_dialogs() {
    set_camera_address("127.0.160.250");
    QWidget window;
    QMenu menu(&window);
    ControlDialogHooks hooks;
    hooks.search_base = QString::fromLatin1(SEARCH_BASE);
    // The entries are added to the menu and to the window, so their shortcuts work while the menu
    // is closed.
    control_dialogs_add_menu_entries(&menu, &window, hooks);
    QList<QAction*> actions = menu.actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0]->text(), QStringLiteral("设置…"));
    QCOMPARE(actions[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    QCOMPARE(actions[1]->text(), QStringLiteral("查找摄像头…"));
    QCOMPARE(actions[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    QVERIFY(window.actions().contains(actions[0]) && window.actions().contains(actions[1]));

    ModalCloser closer;
    // Triggering opens the dialog modally; ModalCloser records its title and closes it.
    actions[0]->trigger();
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen()[0].title, QStringLiteral("Command"));
    // Closing the settings dialog left the channel's socket closed.
    QCOMPARE(command_socket, -1);

    // By shortcut, with the menu closed.
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(closer.seen().size(), 2);
    QCOMPARE(closer.seen()[1].title, QStringLiteral("查找摄像头"));
    // Opening the search dialog does not by itself start a search.
    QVERIFY(!find_cameras_searching());
    // Makes the window active again after the modal dialog, so the next shortcut reaches it.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(closer.seen().size(), 3);
    QCOMPARE(closer.seen()[2].title, QStringLiteral("Command"));
    QCOMPARE(command_socket, -1);
  }
};

int main(int argc, char** argv) {
  // Set before QApplication is constructed, because the platform is chosen then.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // Installs the Chinese translations, so the texts compared above are the ones shown.
  app_language_install(QLocale(QLocale::Chinese, QLocale::China));
  TestControlDialogs test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_control_dialogs.moc"
