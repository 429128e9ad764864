// The user's language. The windows, the dialogs and their messages are
// written in English and translated with Qt's translation system; the one
// translation is Chinese (zh_CN), which holds the camera viewer's own
// Chinese texts. The language follows the locale as Qt reads it (LANGUAGE,
// then LC_ALL, LC_MESSAGES, LANG): the first language listed that is English
// or Chinese decides, and English is used when none is.
//
// The catalogue is read from the translations folder installed with the
// program (VELMO_TRANSLATIONS_DIR, relative to the program's folder), else
// from the copy built into the program. QtCore only: velmo-cli uses it too.
#pragma once

#include <QLocale>
#include <QStringList>

enum AppLanguage { APP_LANGUAGE_ENGLISH, APP_LANGUAGE_CHINESE };

// The language for the locale's list of user-interface languages
// (QLocale::uiLanguages, in order of preference).
AppLanguage app_language_choose(const QStringList& ui_languages);

// Installs the translation for `locale` in the application, in place of one
// installed before; windows made afterwards use it. Returns the language
// that is now in use (English when the translation cannot be loaded).
AppLanguage app_language_install(const QLocale& locale = QLocale::system());
