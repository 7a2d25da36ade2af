#pragma once

#include "common/Dialogs.h"

#include <functional>
#include <optional>

// The program's dialogs on a terminal: notices and errors go to stderr, the please-wait text and its
// percentages show on stderr (one line updated in place on a terminal, a line every tenth otherwise),
// and questions take the answers a command set beforehand; a question with no answer set is printed and
// counts as refused (No, Cancel, or nothing typed).
class TTerminalDialogs : public TDialogs
{
public:
    // The button a Yes/No or Yes/No/Cancel question gets; 0 refuses it.
    int QuestionAnswer = 0;
    // The text an input box gets; a null text refuses it.
    QString InputAnswer;
    // Asked for each password prompt (the administrator password of an account set).
    std::function<std::optional<QString>(const QString& prompt)> Password;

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
    QString FWaiting;
    int FShown = -1; // the last percentage shown
};

// Prints a line on stderr.
void PrintError(const QString& text);
// Reads a line from the terminal without showing it (or from stdin when it is not a terminal); nothing
// at the end of input.
std::optional<QString> ReadSecret(const QString& prompt);
