#include "Dialogs.h"

#include <QtGlobal>

namespace {
TDialogs* CurrentDialogs = nullptr;
}

TDialogs* InstallDialogs(TDialogs* dialogs)
{
    TDialogs* previous = CurrentDialogs;
    CurrentDialogs = dialogs;
    return previous;
}

TDialogs& Dialogs()
{
    // A dialog shown before any form is installed is a wiring fault: fail loudly rather than guess.
    if (!CurrentDialogs)
        qFatal("No dialogs are installed: install the Qt form (program) or a scripted form (tests) first.");
    return *CurrentDialogs;
}

int MsgInfo(const QString& text, const QString& caption)
{
    return Dialogs().MsgInfo(text, caption);
}
int MsgError(const QString& text, const QString& caption)
{
    return Dialogs().MsgError(text, caption);
}
int MsgYesNo(const QString& text, const QString& caption)
{
    return Dialogs().MsgYesNo(text, caption);
}
int MsgYesNoCancel(const QString& text, const QString& caption)
{
    return Dialogs().MsgYesNoCancel(text, caption);
}

QString InputText(const QString& caption, const QString& prompt, const QString& initial, int maxLength)
{
    return Dialogs().InputText(caption, prompt, initial, maxLength);
}

bool InputPassword(const QString& caption, const QString& prompt, QString& password)
{
    return Dialogs().InputPassword(caption, prompt, password);
}

void ShowWaiting(const QString& first, const QString& second)
{
    Dialogs().ShowWaiting(first, second);
}
void ShowWaitingProgress(int percent)
{
    Dialogs().ShowWaitingProgress(percent);
}
void HideWaiting()
{
    Dialogs().HideWaiting();
}
void ShowSQLText(const QString& text, const QString& caption, int fontSize)
{
    Dialogs().ShowSQLText(text, caption, fontSize);
}

QString OpenFileName(const TFileDialogOptions& options)
{
    return Dialogs().OpenFileName(options);
}
QString SaveFileName(const TFileDialogOptions& options)
{
    return Dialogs().SaveFileName(options);
}
