#pragma once

class QCoreApplication;
class QLocale;
class QTranslator;

namespace vekt {

// Loads Qt's own texts for `locale` (the buttons of message boxes, the file
// dialog, the edit menus) from the system's Qt translations, which Debian
// ships in qt6-translations-l10n. Returns the installed translator (owned by
// `app`; deleting it uninstalls it), or null, leaving Qt's English, when
// they are not installed.
QTranslator* InstallQtTranslations(QCoreApplication& app, const QLocale& locale);

}  // namespace vekt
