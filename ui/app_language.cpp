#include "app_language.h"

#include <QCoreApplication>
#include <QTranslator>

#include "log.h"

namespace {

// Built from app/translations and embedded under this prefix.
constexpr const char* CHINESE_FILE = ":/i18n/velmo_zh_CN.qm";

QTranslator* installed = nullptr;

// Qt's message boxes take their buttons' texts from here; the translation
// gives the OK and Cancel buttons their Chinese texts.
[[maybe_unused]] constexpr const char* MESSAGE_BOX_OK = QT_TRANSLATE_NOOP("QPlatformTheme", "OK");
[[maybe_unused]] constexpr const char* MESSAGE_BOX_CANCEL = QT_TRANSLATE_NOOP("QPlatformTheme", "Cancel");

}  // namespace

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
  if (!translator->load(QString::fromLatin1(CHINESE_FILE))) {
    LOG_WARN("velmo: the Chinese translation %s is missing\n", CHINESE_FILE);
    delete translator;
    return APP_LANGUAGE_ENGLISH;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return APP_LANGUAGE_CHINESE;
}
