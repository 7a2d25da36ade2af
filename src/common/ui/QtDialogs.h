#pragma once

#include "common/Dialogs.h"

#include <QPointer>

class TSysWaitingForm;

// The program's dialogs: standard message boxes, the input forms, the please-wait window and the viewer.
class TQtDialogs : public TDialogs
{
public:
    ~TQtDialogs() override;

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
    QPointer<TSysWaitingForm> FWaiting; // at most one please-wait window at a time
};
