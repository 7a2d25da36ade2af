#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
const QString SimplifiedChinese = QStringLiteral("qtbase_zh_CN");
}

QLocale ProgramLocale(const QLocale& system)
{
    return system.language() == QLocale::Chinese ? system : QLocale(QLocale::Chinese, QLocale::China);
}

QString QtTranslationName(const QLocale& system)
{
    const bool traditional = ProgramLocale(system).script() == QLocale::TraditionalChineseScript;
    return traditional ? QStringLiteral("qtbase_zh_TW") : SimplifiedChinese;
}

QTranslator* InstallQtTranslation(const QLocale& system)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(QCoreApplication::instance());
    if ((translator->load(QtTranslationName(system), folder) ||
         translator->load(SimplifiedChinese, folder)) &&
        QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}
