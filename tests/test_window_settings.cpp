// What velmo remembers between runs, and the user's language. The program
// runs once under an English and once under a Chinese locale (LANG); its
// first argument says which ("en" or "zh"). Settings go to a folder of the
// test's own ($XDG_CONFIG_HOME).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "about_dlg.h"
#include "app_args.h"
#include "app_language.h"
#include "app_settings.h"
#include "cmd_dialog.h"
#include "find_cameras_dialog.h"
#include "live_status.h"
#include "media_files.h"
#include "settings_actions.h"
#include "test_window_support.h"
#include "velmo_dlg.h"
#include "zudared.h"

namespace {

// Loopback addresses where no camera runs; a Start there only sends video
// requests nobody answers.
constexpr const char* ADDRESS = "127.0.0.239";
constexpr const char* OTHER_ADDRESS = "127.0.0.236";

bool chinese = false;  // the language the locale asks for

QString pick(const char* english, const char* chinese_text) {
  return QString::fromUtf8(chinese ? chinese_text : english);
}

bool has_cjk(const QString& text) { return text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))); }

// A button's caption fits inside it with a little room on both sides.
void verify_fits(QWidget* parent) {
  for (QPushButton* button : parent->findChildren<QPushButton*>()) {
    if (!button->isVisibleTo(parent)) continue;
    int text = button->fontMetrics().horizontalAdvance(button->text().remove(QLatin1Char('&')));
    QVERIFY2(text + 6 <= button->width(),
             qPrintable(QStringLiteral("%1: %2 of %3 pixels").arg(button->text()).arg(text).arg(button->width())));
  }
  for (QLabel* label : parent->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(parent) || label->text().isEmpty()) continue;
    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
  }
}

}  // namespace

class WindowSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void language_follows_the_locale();
  void window_and_dialogs_speak_the_language();
  void messages_speak_the_language();
  void every_shown_text_is_translated();
  void command_line_wins_over_what_is_remembered();
  void choices_are_remembered_between_runs();
  void camera_is_remembered_when_used();
};

void WindowSettingsTest::language_follows_the_locale() {
  // QLocale::system() reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
  QCOMPARE(app_language_install(), chinese ? APP_LANGUAGE_CHINESE : APP_LANGUAGE_ENGLISH);
  struct Case {
    QStringList languages;
    AppLanguage language;
  } cases[] = {
      {{"en-US", "en"}, APP_LANGUAGE_ENGLISH},
      {{"zh-CN", "zh-Hans-CN", "zh"}, APP_LANGUAGE_CHINESE},
      {{"zh-TW", "zh"}, APP_LANGUAGE_CHINESE},
      {{"de-DE", "de"}, APP_LANGUAGE_ENGLISH},
      {{"C"}, APP_LANGUAGE_ENGLISH},
      {{}, APP_LANGUAGE_ENGLISH},
      // LANGUAGE lists preferences: the first of English and Chinese wins.
      {{"fr-FR", "zh-CN", "en-US"}, APP_LANGUAGE_CHINESE},
      {{"en-GB", "zh-CN"}, APP_LANGUAGE_ENGLISH},
  };
  for (const Case& c : cases) {
    QVERIFY2(app_language_choose(c.languages) == c.language, qPrintable(c.languages.join(':')));
  }
}

void WindowSettingsTest::window_and_dialogs_speak_the_language() {
  CvelmoDlg window(QString::fromLatin1(ADDRESS));
  window.show();
  QCOMPARE(window.windowTitle(), QStringLiteral("Vantel"));
  QCOMPARE(static_cast<QPushButton*>(window.control(IDC_START))->text(), pick("Start", "开始"));
  QStringList entries;
  for (QAction* action : window.system_menu()->actions()) {
    if (!action->isSeparator()) entries << action->text();
  }
  QCOMPARE(entries.first(), pick("Settings…", "设置…"));
  QCOMPARE(entries.last(), pick("&About velmo...", "关于 velmo(&A)..."));
  QVERIFY(entries.contains(pick("Keyboard shortcuts", "键盘快捷键")));
  for (const QString& entry : entries) QVERIFY2(chinese || !has_cjk(entry), qPrintable(entry));
  verify_fits(&window);

  CAboutDlg about(&window);
  about.show();
  QCOMPARE(about.windowTitle(), pick("About Vantel", "关于 Vantel"));
  QStringList texts;
  for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
  QVERIFY(texts.contains(pick("Vantel, version 1.0", "Vantel，1.0 版")));
  QCOMPARE(about.findChild<QPushButton*>()->text(), pick("OK", "确定"));
  for (const QString& text : texts) QVERIFY2(chinese || !has_cjk(text), qPrintable(text));
  verify_fits(&about);
  about.reject();

  // The settings dialog: English texts and placeholders, the controls where
  // they always were (the same geometry in both languages).
  cmd_Dialog settings(&window, window.camera_address());
  settings.show();
  QCOMPARE(settings.windowTitle(), pick("Camera settings", "Command"));
  struct Button {
    int id;
    const char* english;
    const char* chinese;
  } buttons[] = {
      {1005, "Set name", "修改WIFI名"},   {1009, "Set password", "修改密码"}, {1015, "Set resolution", "修改分辨率"},
      {1016, "No password", "密码清除"}, {1017, "Reboot", "重启设备"},        {1019, "Resolutions", "获取分辨率"},
  };
  for (const Button& b : buttons) {
    QCOMPARE(settings.findChild<QPushButton*>(QString::number(b.id))->text(), pick(b.english, b.chinese));
  }
  struct Field {
    int id;
    const char* placeholder;
    const char* text;
  } fields[] = {{1004, "Wi-Fi name", ""}, {1007, "Password", ""}, {1014, "Width", "640"}, {1013, "Height", "480"}};
  for (const Field& f : fields) {
    auto* edit = settings.findChild<QLineEdit*>(QString::number(f.id));
    if (!chinese) QCOMPARE(edit->placeholderText(), QString::fromLatin1(f.placeholder));
    QVERIFY(!edit->placeholderText().isEmpty());
    QCOMPARE(edit->text(), QString::fromLatin1(f.text));
    QVERIFY(edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + 6 <= edit->width());
  }
  verify_fits(&settings);
  settings.reject();

  // Message boxes' OK button.
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("velmo"), QStringLiteral("text"), QMessageBox::Ok);
  QCOMPARE(box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), pick("OK", "确定"));
}

namespace {

// Texts that read the same in both languages: key names and addresses.
bool language_neutral(const QString& text) {
  // "Command" is the camera viewer's own caption of its settings dialog.
  static const QStringList same = {"R",      "A",  "I",     "F11",    "Ctrl+O", "Ctrl+,",
                                   "Ctrl+F", "IP", "velmo", "Vantel", "Command"};
  return same.contains(text) || !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

// Every text `root` shows: captions, labels, box titles, placeholders,
// window titles and the entries of its menus.
QStringList shown_texts(QWidget* root) {
  QStringList texts{root->windowTitle()};
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    if (!w->isVisibleTo(root)) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) texts << g->title();
    if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->placeholderText();
  }
  for (QMenu* menu : root->findChildren<QMenu*>()) {
    for (QAction* action : menu->actions()) texts << action->text();
  }
  texts.removeAll(QString());
  return texts;
}

}  // namespace

// Everything the window and its dialogs show is in the user's language:
// in Chinese, each text is translated (or reads the same in both).
void WindowSettingsTest::every_shown_text_is_translated() {
  QStringList texts;
  CvelmoDlg window(QString::fromLatin1(ADDRESS));
  window.show();
  window.record();  // "Start the camera first"
  texts << shown_texts(&window) << window.status_bar()->currentMessage() << window.live_status()->text();
  auto* rec = static_cast<QLabel*>(window.control(IDC_REC_LABEL));
  texts << rec->text();
  CAboutDlg about(&window);
  texts << shown_texts(&about);
  cmd_Dialog settings(&window, window.camera_address());
  settings.show();
  texts << shown_texts(&settings);
  settings.reject();
  FindCamerasDialog find(&window, QStringLiteral("127.0.0.0"), [&] { return window.camera_address(); }, nullptr);
  texts << shown_texts(&find);
  // The boxes' texts: a refusal with its rule, and the questions asked.
  ModalCloser closer;
  settings.show();
  settings.findChild<QLineEdit*>(QStringLiteral("1004"))->setText(QStringLiteral("abc"));
  settings.findChild<QPushButton*>(QStringLiteral("1005"))->click();
  settings.findChild<QPushButton*>(QStringLiteral("1017"))->click();
  settings.findChild<QPushButton*>(QStringLiteral("1016"))->click();
  settings.reject();
  find.show();
  find.findChild<QPushButton*>(QStringLiteral("station"))->setEnabled(true);
  find.findChild<QPushButton*>(QStringLiteral("station"))->click();
  find.reject();
  QCOMPARE(closer.seen().size(), 4);
  for (const ModalCloser::Seen& seen : closer.seen()) texts << seen.text;

  QVERIFY(texts.size() > 40);
  for (const QString& text : texts) {
    if (chinese) {
      QVERIFY2(has_cjk(text) || language_neutral(text), qPrintable(text));
    } else {
      QVERIFY2(!has_cjk(text), qPrintable(text));
    }
  }
}

// The settings dialog's messages: the camera viewer's own texts word for
// word in Chinese, English otherwise.
void WindowSettingsTest::messages_speak_the_language() {
  const char* library[] = {
      SETTINGS_TEXT_BAD_NAME, SETTINGS_TEXT_NAME_OK,       SETTINGS_TEXT_BAD_PASSWORD,      SETTINGS_TEXT_PASSWORD_OK,
      SETTINGS_TEXT_FAILED,   SETTINGS_TEXT_DONE,          SETTINGS_TEXT_BAD_RESOLUTION,    SETTINGS_TEXT_RESOLUTION_OK,
      SETTINGS_TEXT_RESOLUTION_FAILED, SETTINGS_TEXT_LIST_FAILED,
  };
  QStringList seen;
  for (const char* text : library) {
    QString shown = cmd_dialog_outcome_text(text);
    if (chinese) {
      QCOMPARE(shown, QString::fromUtf8(text));
    } else {
      QVERIFY2(!has_cjk(shown) && !shown.isEmpty(), text);
    }
    QVERIFY2(!seen.contains(shown), text);  // no two messages read alike
    seen << shown;
  }
  ResolutionList list{};
  list.count = 2;
  list.entries[0] = {640, 480, 30};
  list.entries[1] = {320, 240, 5};
  QCOMPARE(cmd_dialog_outcome_text(settings_resolution_text(&list)),
           pick("Supported resolutions:\n0:  640 X 480\t@30\n1:  320 X 240\t@ 5\n",
                "支持的分辨率如下：\n0： 640 X 480\t@30\n1： 320 X 240\t@ 5\n"));
  // Texts of others (the station set-up's) pass unchanged.
  QCOMPARE(cmd_dialog_outcome_text("set ok"), QStringLiteral("set ok"));
}

void WindowSettingsTest::command_line_wins_over_what_is_remembered() {
  AppSettings saved;
  saved.camera = QStringLiteral("192.168.1.50");
  saved.media_folder = QStringLiteral("/srv/pictures");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* camera;
    const char* media;
  } cases[] = {
      {"nothing given", {}, "192.168.1.50", "/srv/pictures"},
      {"--camera", {"--camera", "10.0.0.7"}, "10.0.0.7", "/srv/pictures"},
      {"--media-dir", {"--media-dir", "/tmp/m"}, "192.168.1.50", "/tmp/m"},
      {"--demo", {"--demo"}, APP_DEMO_ADDRESS, "/srv/pictures"},
  };
  for (const Case& c : cases) {
    AppOptions options;
    QVERIFY(app_parse_options(c.args, &options));
    app_settings_apply(saved, &options);
    QVERIFY2(options.camera == c.camera, c.what);
    QVERIFY2(options.media_dir == c.media, c.what);
  }
  // Nothing remembered: the camera's own address and the default folder.
  AppOptions options;
  app_settings_apply(AppSettings{}, &options);
  QCOMPARE(options.camera, std::string("192.168.10.123"));
  QVERIFY(options.media_dir.empty());
}

// The aspect and link health choices, the media folder and the window's
// size and place are in the settings file and come back in the next run.
void WindowSettingsTest::choices_are_remembered_between_runs() {
  const QString path = app_settings_path();
  QCOMPARE(path, QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/velmo/velmo.conf"));
  QFile::remove(path);
  QTemporaryDir media;
  const QSize size(900, 620);
  {
    CvelmoDlg window(QString::fromLatin1(ADDRESS));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!window.keep_aspect());  // stretched, as the panel always was
    QVERIFY(window.link_health_shown());
    QSignalSpy aspect(&window, &CvelmoDlg::keep_aspect_changed);
    QSignalSpy health(&window, &CvelmoDlg::link_health_shown_changed);
    QSignalSpy folder(&window, &CvelmoDlg::media_folder_changed);
    QTest::keyClick(&window, Qt::Key_A);
    QVERIFY(window.keep_aspect());
    QVERIFY(window.action_keep_aspect()->isChecked());
    QCOMPARE(aspect.count(), 1);
    QCOMPARE(aspect.at(0).at(0).toBool(), true);
    window.action_link_health()->trigger();
    QVERIFY(!window.link_health_shown());
    QCOMPARE(health.count(), 1);
    window.use_media_folder(media.path());
    QCOMPARE(QString::fromStdString(media_files_folder()), media.path());
    QCOMPARE(folder.count(), 1);
    window.resize(size);
    QVERIFY(wait_for([&] { return window.size() == size; }));
    window.reject();
    window.save_window_geometry();
  }
  media_files_set_folder("");
  QVERIFY(QFileInfo(path).isFile());
  AppSettings saved = app_settings_load();
  QCOMPARE(saved.media_folder, media.path());
  QVERIFY(saved.keep_aspect);
  QVERIFY(!saved.link_health);

  CvelmoDlg window(QString::fromLatin1(ADDRESS));
  QVERIFY(window.keep_aspect());
  QVERIFY(window.action_keep_aspect()->isChecked());
  QVERIFY(!window.link_health_shown());
  QVERIFY(!window.action_link_health()->isChecked());
  window.restore_window_geometry();
  window.show();
  QVERIFY(wait_for([&] { return window.size() == size; }));
  // A second A stretches again, and that is remembered too.
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_A);
  QVERIFY(!app_settings_load().keep_aspect);
  window.reject();
}

// The address a Start used is the next run's camera; the demo's simulated
// camera is not remembered.
void WindowSettingsTest::camera_is_remembered_when_used() {
  app_settings_write(AppSetting::Camera, QString::fromLatin1(OTHER_ADDRESS));
  for (bool remember : {false, true}) {
    CvelmoDlg window(QString::fromLatin1(ADDRESS));
    window.set_remember_camera(remember);
    window.show();
    QTest::mouseClick(static_cast<QPushButton*>(window.control(IDC_START)), Qt::LeftButton);
    QVERIFY(!window.control(IDC_START)->isEnabled());
    QTest::mouseClick(static_cast<QPushButton*>(window.control(IDC_STOP)), Qt::LeftButton);
    QCOMPARE(app_settings_load().camera, QString::fromLatin1(remember ? ADDRESS : OTHER_ADDRESS));
    window.reject();
  }
  // Text that is no address is not taken from the file.
  app_settings_write(AppSetting::Camera, QStringLiteral("camera.local"));
  QVERIFY(app_settings_load().camera.isEmpty());
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (argc < 2 || (std::strcmp(argv[1], "en") != 0 && std::strcmp(argv[1], "zh") != 0)) {
    fprintf(stderr, "usage: test_window_settings en|zh [QtTest options]\n");
    return 2;
  }
  chinese = std::strcmp(argv[1], "zh") == 0;
  // QtTest's own options follow.
  argv[1] = argv[0];
  int qt_argc = argc - 1;
  char** qt_argv = argv + 1;
  QTemporaryDir config;
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  QApplication app(qt_argc, qt_argv);
  WindowSettingsTest test;
  return QTest::qExec(&test, qt_argc, qt_argv);
}

#include "test_window_settings.moc"
