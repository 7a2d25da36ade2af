#pragma once

#include <QLocale>
#include <QString>

class QTranslator;

// The locale the program speaks, whose own texts are all Chinese: the system's when it is a Chinese one,
// Simplified Chinese (China) otherwise.
QLocale ProgramLocale(const QLocale& system);

// The translation of Qt's own texts (standard dialogs and buttons) that suits the program, whose own texts
// are all Chinese: the system locale's own Chinese when it is a Chinese locale, Simplified Chinese
// otherwise. A file name such as "qtbase_zh_CN".
QString QtTranslationName(const QLocale& system);

// Loads that translation from Qt's translations folder (Debian's qt6-translations-l10n) into the
// application, falling back to Simplified Chinese when the locale's own is missing. The translator the
// application now uses (it owns it), or nullptr when none could be loaded.
QTranslator* InstallQtTranslation(const QLocale& system = QLocale::system());
