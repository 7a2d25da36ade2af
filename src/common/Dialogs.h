#pragma once

#include <QString>

// Every conversation with the person at the server goes through one object of this interface: the
// program installs its Qt form, tests a scripted form that answers from a queue and records what was
// shown. The free functions below are what the rest of the program calls.

// Button identifiers of the standard message box.
enum TMsgResult
{
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
};

// What an open or save dialog starts with. Filter is written "description|pattern|description|pattern".
struct TFileDialogOptions
{
    QString Dir;        // the starting folder
    QString FileName;   // the proposed name, without folder
    QString DefaultExt; // added to a name typed without extension, without the dot
    QString Filter;
};

class TDialogs
{
public:
    virtual ~TDialogs() = default;

    virtual int MsgInfo(const QString& text, const QString& caption) = 0;
    virtual int MsgError(const QString& text, const QString& caption) = 0;
    virtual int MsgYesNo(const QString& text, const QString& caption) = 0;
    virtual int MsgYesNoCancel(const QString& text, const QString& caption) = 0;

    // Empty text when cancelled; maxLength 0 means no limit.
    virtual QString InputText(const QString& caption, const QString& prompt, const QString& initial,
                              int maxLength) = 0;
    // True with the typed text when confirmed; false with empty text otherwise.
    virtual bool InputPassword(const QString& caption, const QString& prompt, QString& password) = 0;

    virtual void ShowWaiting(const QString& first, const QString& second) = 0;
    // The share of the work done, 0 to 100, shown on the please-wait window.
    virtual void ShowWaitingProgress(int percent) = 0;
    virtual void HideWaiting() = 0;
    virtual void ShowSQLText(const QString& text, const QString& caption, int fontSize) = 0;

    // The chosen file's full path; empty text when cancelled. Open asks for an existing file; save asks
    // before an existing file is replaced.
    virtual QString OpenFileName(const TFileDialogOptions& options) = 0;
    virtual QString SaveFileName(const TFileDialogOptions& options) = 0;
};

// The process-wide dialogs in use. Installing replaces the previous one and returns it.
TDialogs* InstallDialogs(TDialogs* dialogs);
TDialogs& Dialogs();

// Installs a dialogs object for a scope and puts the previous one back at its end.
class TScopedDialogs
{
public:
    explicit TScopedDialogs(TDialogs* dialogs) : FPrevious(InstallDialogs(dialogs)) {}
    ~TScopedDialogs() { InstallDialogs(FPrevious); }
    TScopedDialogs(const TScopedDialogs&) = delete;
    TScopedDialogs& operator=(const TScopedDialogs&) = delete;

private:
    TDialogs* FPrevious;
};

int MsgInfo(const QString& text, const QString& caption = QStringLiteral("提示"));
int MsgError(const QString& text, const QString& caption = QStringLiteral("错误"));
int MsgYesNo(const QString& text, const QString& caption = QStringLiteral("询问"));
int MsgYesNoCancel(const QString& text, const QString& caption = QStringLiteral("询问"));
QString InputText(const QString& caption, const QString& prompt, const QString& initial, int maxLength);
bool InputPassword(const QString& caption, const QString& prompt, QString& password);
void ShowWaiting(const QString& first, const QString& second);
void ShowWaitingProgress(int percent);
void HideWaiting();
void ShowSQLText(const QString& text, const QString& caption, int fontSize);
QString OpenFileName(const TFileDialogOptions& options);
QString SaveFileName(const TFileDialogOptions& options);
