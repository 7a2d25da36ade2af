#pragma once

#include "QtPrinters.h"
#include "common/Dialogs.h"

#include <QList>
#include <QString>

enum class TDialogKind
{
    Info,
    Error,
    YesNo,
    YesNoCancel,
    InputText,
    InputPassword,
    OpenFile,
    SaveFile,
};

const char* DialogKindName(TDialogKind kind);

// A record of one dialog that was shown.
struct TShownDialog
{
    TDialogKind Kind;
    QString Caption;
    QString Text;
};

// The dialogs of tests: each message box and input answers from a queue of expected dialogs, and every
// one is recorded. A dialog that the queue does not expect fails the test at once and is answered with
// Cancel (or No, or empty text), so no test can hang on it. The please-wait window and the viewer are
// only recorded.
class TScriptedDialogs : public TDialogs
{
public:
    // Installs itself for its lifetime; at its end, expectations not used fail the test.
    TScriptedDialogs();
    ~TScriptedDialogs() override;

    // Message boxes: the button to press (mrOk for information and error boxes).
    TScriptedDialogs& Expect(TDialogKind kind, int button = mrOk);
    // Input boxes and file dialogs: the text to give (a file dialog's full path); a null text cancels.
    TScriptedDialogs& ExpectInput(TDialogKind kind, const QString& text);

    QList<TShownDialog> Shown;
    QStringList Waiting;                   // each ShowWaiting text, joined
    QList<int> Progress;                   // each ShowWaitingProgress percent
    QList<TFileDialogOptions> FileDialogs; // the options of each file dialog, in order
    QStringList Viewed;                    // each ShowSQLText text
    bool WaitingVisible = false;

    // The texts of the dialogs shown so far, in order.
    QStringList Texts() const;
    bool AllUsed() const { return FQueue.isEmpty(); }

    int MsgInfo(const QString& text, const QString& caption) override;
    int MsgError(const QString& text, const QString& caption) override;
    int MsgYesNo(const QString& text, const QString& caption) override;
    int MsgYesNoCancel(const QString& text, const QString& caption) override;
    QString InputText(const QString& caption, const QString& prompt, const QString& initial,
                      int maxLength) override;
    bool InputPassword(const QString& caption, const QString& prompt, QString& password) override;
    void ShowWaiting(const QString& first, const QString& second) override;
    void ShowWaitingProgress(int percent) override;
    void HideWaiting() override;
    void ShowSQLText(const QString& text, const QString& caption, int fontSize) override;
    QString OpenFileName(const TFileDialogOptions& options) override;
    QString SaveFileName(const TFileDialogOptions& options) override;

private:
    struct TAnswer
    {
        TDialogKind Kind;
        int Button = mrOk;
        QString Text;
    };
    // Records the dialog and takes the next answer; false when it was not expected.
    bool Take(TDialogKind kind, const QString& caption, const QString& text, TAnswer& answer);
    int Box(TDialogKind kind, const QString& text, const QString& caption, int refusal);
    // Records a file dialog; its text is the proposed path.
    QString FileDialog(TDialogKind kind, const TFileDialogOptions& options);

    QList<TAnswer> FQueue;
    TDialogs* FPrevious;
};
