#include "HeadlessDialogs.h"

#include <QCoreApplication>
#include <cstdio>

void WriteNotice(const QString& caption, const QString& text)
{
    QString line = QCoreApplication::applicationName();
    if (line.isEmpty())
        line = QStringLiteral("ruvir-server");
    line += QStringLiteral(": ");
    if (!caption.isEmpty())
        line += u'[' + caption + QStringLiteral("] ");
    line += QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void THeadlessDialogs::Notice(const QString& caption, const QString& text)
{
    WriteNotice(caption, text);
}

int THeadlessDialogs::MsgInfo(const QString& text, const QString& caption)
{
    Notice(caption, text);
    return mrOk;
}

int THeadlessDialogs::MsgError(const QString& text, const QString& caption)
{
    Notice(caption, text);
    return mrOk;
}

int THeadlessDialogs::MsgYesNo(const QString& text, const QString& caption)
{
    Notice(caption, text + QStringLiteral(" (nobody can answer here: No)"));
    return mrNo;
}

int THeadlessDialogs::MsgYesNoCancel(const QString& text, const QString& caption)
{
    Notice(caption, text + QStringLiteral(" (nobody can answer here: Cancel)"));
    return mrCancel;
}

QString THeadlessDialogs::InputText(const QString& caption, const QString& prompt, const QString&, int)
{
    Notice(caption, prompt + QStringLiteral(" (nobody can answer here: cancelled)"));
    return QString();
}

bool THeadlessDialogs::InputPassword(const QString& caption, const QString& prompt, QString& password)
{
    FPasswordAsked = true;
    Notice(caption, prompt + QStringLiteral(" (nobody can answer here: cancelled)"));
    password.clear();
    return false;
}

void THeadlessDialogs::ShowWaiting(const QString& first, const QString& second)
{
    WriteNotice(QString(), second.isEmpty() ? first : first + u' ' + second);
}

void THeadlessDialogs::ShowWaitingProgress(int) {}

void THeadlessDialogs::HideWaiting() {}

void THeadlessDialogs::ShowSQLText(const QString& text, const QString& caption, int)
{
    Notice(caption, text);
}

QString THeadlessDialogs::OpenFileName(const TFileDialogOptions& options)
{
    Notice(QString(),
           options.Dir + u'/' + options.FileName + QStringLiteral(" (nobody can answer here: cancelled)"));
    return QString();
}

QString THeadlessDialogs::SaveFileName(const TFileDialogOptions& options)
{
    Notice(QString(),
           options.Dir + u'/' + options.FileName + QStringLiteral(" (nobody can answer here: cancelled)"));
    return QString();
}
