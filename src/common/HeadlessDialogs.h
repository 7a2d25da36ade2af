#pragma once

#include "Dialogs.h"

// The dialogs of a program that runs without a screen: what a message box would show goes to stderr
// (the journal, under a service manager); nothing is ever waited for. A question is answered No (Cancel
// where it can be), an input and a file choice are cancelled, and each is noted on stderr. Programs that
// answer some of it themselves (a command line's preset answers, a benchmark) override those parts and
// where the notes go.
class THeadlessDialogs : public TDialogs
{
public:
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

    // A password was asked for and could not be given.
    bool PasswordAsked() const { return FPasswordAsked; }

protected:
    // Notes a message box, question, input, file choice or text that nobody here sees; by default
    // WriteNotice's line. The please-wait texts go to WriteNotice directly.
    virtual void Notice(const QString& caption, const QString& text);

private:
    bool FPasswordAsked = false;
};

// Writes one notice to stderr as "ruvir-server: [caption] text", line breaks of the text kept.
void WriteNotice(const QString& caption, const QString& text);
