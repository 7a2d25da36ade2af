#include "TerminalDialogs.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

bool StderrIsTerminal()
{
    static const bool tty = isatty(STDERR_FILENO);
    return tty;
}

int Refuse(const QString& text, int refusal)
{
    PrintError(text);
    return refusal;
}

} // namespace

void PrintError(const QString& text)
{
    std::fprintf(stderr, "%s\n",
                 qPrintable(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));
}

std::optional<QString> ReadSecret(const QString& prompt)
{
    std::fprintf(stderr, "%s", qPrintable(prompt));
    std::fflush(stderr);
    termios old{};
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
    }
    if (!ok)
        return std::nullopt;
    return QString::fromStdString(line);
}

int TTerminalDialogs::MsgInfo(const QString& text, const QString&)
{
    PrintError(text);
    return mrOk;
}

int TTerminalDialogs::MsgError(const QString& text, const QString&)
{
    PrintError(text);
    return mrOk;
}

int TTerminalDialogs::MsgYesNo(const QString& text, const QString&)
{
    return QuestionAnswer == mrYes ? mrYes : Refuse(text, mrNo);
}

int TTerminalDialogs::MsgYesNoCancel(const QString& text, const QString&)
{
    return QuestionAnswer ? QuestionAnswer : Refuse(text, mrCancel);
}

QString TTerminalDialogs::InputText(const QString&, const QString& prompt, const QString&, int)
{
    if (InputAnswer.isNull())
        PrintError(prompt);
    return InputAnswer;
}

bool TTerminalDialogs::InputPassword(const QString&, const QString& prompt, QString& password)
{
    const std::optional<QString> typed = Password ? Password(prompt) : std::nullopt;
    password = typed.value_or(QString());
    return typed.has_value();
}

void TTerminalDialogs::ShowWaiting(const QString& first, const QString& second)
{
    HideWaiting();
    FWaiting = first + second;
    std::fprintf(stderr, "%s", qPrintable(FWaiting));
    if (!StderrIsTerminal())
        std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

void TTerminalDialogs::ShowWaitingProgress(int percent)
{
    if (FWaiting.isEmpty() || percent == FShown)
        return;
    if (StderrIsTerminal()) {
        std::fprintf(stderr, "\r%s %3d%%", qPrintable(FWaiting), percent);
    } else if (percent / 10 != FShown / 10 || percent == 100) {
        std::fprintf(stderr, "%d%%\n", percent);
    }
    std::fflush(stderr);
    FShown = percent;
}

void TTerminalDialogs::HideWaiting()
{
    if (!FWaiting.isEmpty() && StderrIsTerminal())
        std::fprintf(stderr, "\n");
    FWaiting.clear();
    FShown = -1;
}

void TTerminalDialogs::ShowSQLText(const QString& text, const QString&, int)
{
    PrintError(text);
}

QString TTerminalDialogs::OpenFileName(const TFileDialogOptions&)
{
    return {};
}

QString TTerminalDialogs::SaveFileName(const TFileDialogOptions&)
{
    return {};
}
