/*
 * Picks English or Chinese from the locale's UI language list and, for Chinese, installs a Qt
 * translator. The catalogue beside the running program is preferred, with the one embedded in the
 * resources as fallback. At most one translator is installed at a time: each call removes and
 * deletes the previous one first, so choosing English leaves none.
 */
#include "app_language.h"

#include <QCoreApplication>
#include <QTranslator>

#include <filesystem>
#include <system_error>

#include "log.h"

#ifndef VELMO_TRANSLATIONS_DIR
#define VELMO_TRANSLATIONS_DIR "../share/velmo/translations"
#endif

namespace {

constexpr const char* CHINESE_NAME = "velmo_zh_CN.qm";
// Built from app/translations and embedded under this prefix.
constexpr const char* EMBEDDED_FOLDER = ":/i18n/";

// The installed catalogue beside the running program, when there is one.
QString installed_file(const char* name) {
  std::error_code error;
  // Depends on Linux's /proc; if the link can't be read, the embedded catalogue is used.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  std::filesystem::path file = program.parent_path() / VELMO_TRANSLATIONS_DIR / name;
  if (!std::filesystem::is_regular_file(file, error)) return {};
  return QString::fromStdString(file.string());
}

// Owned here and deleted when replaced; null while no translation is installed.
QTranslator* installed = nullptr;

// Qt's message boxes take their buttons' texts from here; the translation
// gives the OK and Cancel buttons their Chinese texts.
[[maybe_unused]] constexpr const char* MESSAGE_BOX_OK = QT_TRANSLATE_NOOP("QPlatformTheme", "OK");
[[maybe_unused]] constexpr const char* MESSAGE_BOX_CANCEL = QT_TRANSLATE_NOOP("QPlatformTheme", "Cancel");

}  // namespace

// The first entry that is Chinese or English decides: ["de-DE", "zh-CN", "en"] gives Chinese. An
// empty list, or one with neither language, gives English.
AppLanguage app_language_choose(const QStringList& ui_languages) {
  for (const QString& name : ui_languages) {
    QLocale::Language language = QLocale(name).language();
    if (language == QLocale::Chinese) return APP_LANGUAGE_CHINESE;
    if (language == QLocale::English) return APP_LANGUAGE_ENGLISH;
  }
  return APP_LANGUAGE_ENGLISH;
}

AppLanguage app_language_install(const QLocale& locale) {
  if (installed != nullptr) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  if (app_language_choose(locale.uiLanguages()) == APP_LANGUAGE_ENGLISH) return APP_LANGUAGE_ENGLISH;
  auto* translator = new QTranslator;
  QString file = installed_file(CHINESE_NAME);
  // The installed file is tried first; if it is absent or fails to load, the embedded copy is
  // tried, and if both fail a warning is logged and English is kept.
  if ((file.isEmpty() || !translator->load(file)) &&
      !translator->load(QString::fromLatin1(EMBEDDED_FOLDER) + QString::fromLatin1(CHINESE_NAME))) {
    LOG_WARN("velmo: the Chinese translation %s is missing\n", CHINESE_NAME);
    delete translator;
    return APP_LANGUAGE_ENGLISH;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return APP_LANGUAGE_CHINESE;
}
