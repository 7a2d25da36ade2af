#include "ScriptedDialogs.h"

#include <gtest/gtest.h>

const char* DialogKindName(TDialogKind kind)
{
    switch (kind) {
    case TDialogKind::Info:
        return "MsgInfo";
    case TDialogKind::Error:
        return "MsgError";
    case TDialogKind::YesNo:
        return "MsgYesNo";
    case TDialogKind::YesNoCancel:
        return "MsgYesNoCancel";
    case TDialogKind::InputText:
        return "InputText";
    case TDialogKind::InputPassword:
        return "InputPassword";
    case TDialogKind::OpenFile:
        return "OpenFileName";
    case TDialogKind::SaveFile:
        return "SaveFileName";
    }
    return "?";
}

TScriptedDialogs::TScriptedDialogs() : FPrevious(InstallDialogs(this)) {}

TScriptedDialogs::~TScriptedDialogs()
{
    InstallDialogs(FPrevious);
    for (const TAnswer& answer : FQueue)
        ADD_FAILURE() << "An expected " << DialogKindName(answer.Kind) << " dialog was never shown.";
}

TScriptedDialogs& TScriptedDialogs::Expect(TDialogKind kind, int button)
{
    FQueue.append({kind, button, {}});
    return *this;
}

TScriptedDialogs& TScriptedDialogs::ExpectInput(TDialogKind kind, const QString& text)
{
    FQueue.append({kind, text.isNull() ? int(mrCancel) : int(mrOk), text});
    return *this;
}

QStringList TScriptedDialogs::Texts() const
{
    QStringList texts;
    for (const TShownDialog& shown : Shown)
        texts.append(shown.Text);
    return texts;
}

bool TScriptedDialogs::Take(TDialogKind kind, const QString& caption, const QString& text, TAnswer& answer)
{
    Shown.append({kind, caption, text});
    if (FQueue.isEmpty() || FQueue.first().Kind != kind) {
        ADD_FAILURE() << "Unexpected " << DialogKindName(kind) << " dialog [" << caption.toStdString()
                      << "]: " << text.toStdString()
                      << (FQueue.isEmpty()
                              ? std::string(" (no dialog was expected)")
                              : std::string(" (expected ") + DialogKindName(FQueue.first().Kind) + ")");
        return false;
    }
    answer = FQueue.takeFirst();
    return true;
}

int TScriptedDialogs::Box(TDialogKind kind, const QString& text, const QString& caption, int refusal)
{
    TAnswer answer;
    return Take(kind, caption, text, answer) ? answer.Button : refusal;
}

int TScriptedDialogs::MsgInfo(const QString& text, const QString& caption)
{
    return Box(TDialogKind::Info, text, caption, mrOk);
}

int TScriptedDialogs::MsgError(const QString& text, const QString& caption)
{
    return Box(TDialogKind::Error, text, caption, mrOk);
}

int TScriptedDialogs::MsgYesNo(const QString& text, const QString& caption)
{
    return Box(TDialogKind::YesNo, text, caption, mrNo);
}

int TScriptedDialogs::MsgYesNoCancel(const QString& text, const QString& caption)
{
    return Box(TDialogKind::YesNoCancel, text, caption, mrCancel);
}

QString TScriptedDialogs::InputText(const QString& caption, const QString& prompt, const QString&, int)
{
    TAnswer answer;
    return Take(TDialogKind::InputText, caption, prompt, answer) ? answer.Text : QString();
}

bool TScriptedDialogs::InputPassword(const QString& caption, const QString& prompt, QString& password)
{
    TAnswer answer;
    const bool ok = Take(TDialogKind::InputPassword, caption, prompt, answer) && !answer.Text.isNull();
    password = ok ? answer.Text : QString();
    return ok;
}

void TScriptedDialogs::ShowWaiting(const QString& first, const QString& second)
{
    Waiting.append(first + second);
    WaitingVisible = true;
}

void TScriptedDialogs::ShowWaitingProgress(int percent)
{
    Progress.append(percent);
}

void TScriptedDialogs::HideWaiting()
{
    WaitingVisible = false;
}

void TScriptedDialogs::ShowSQLText(const QString& text, const QString&, int)
{
    Viewed.append(text);
}

QString TScriptedDialogs::FileDialog(TDialogKind kind, const TFileDialogOptions& options)
{
    FileDialogs.append(options);
    TAnswer answer;
    return Take(kind, QString(), options.Dir + u'/' + options.FileName, answer) ? answer.Text : QString();
}

QString TScriptedDialogs::OpenFileName(const TFileDialogOptions& options)
{
    return FileDialog(TDialogKind::OpenFile, options);
}

QString TScriptedDialogs::SaveFileName(const TFileDialogOptions& options)
{
    return FileDialog(TDialogKind::SaveFile, options);
}
