#include "QtDialogs.h"

#include "FileDialog.h"
#include "MWInput.h"
#include "MWViewSQL.h"
#include "SysWaiting.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

int ShowBox(QMessageBox::Icon icon, const QString& text, const QString& caption,
            const QList<QPair<QMessageBox::StandardButton, QString>>& buttons)
{
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    for (const auto& [button, label] : buttons)
        box.addButton(button)->setText(label);
    box.setDefaultButton(buttons.first().first);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    case QMessageBox::Cancel:
        return mrCancel;
    default:
        return mrOk;
    }
}

const QString OkText = QStringLiteral("确定");

} // namespace

TQtDialogs::~TQtDialogs()
{
    delete FWaiting.data();
}

int TQtDialogs::MsgInfo(const QString& text, const QString& caption)
{
    return ShowBox(QMessageBox::Information, text, caption, {{QMessageBox::Ok, OkText}});
}

int TQtDialogs::MsgError(const QString& text, const QString& caption)
{
    return ShowBox(QMessageBox::Critical, text, caption, {{QMessageBox::Ok, OkText}});
}

int TQtDialogs::MsgYesNo(const QString& text, const QString& caption)
{
    return ShowBox(
        QMessageBox::Question, text, caption,
        {{QMessageBox::Yes, QStringLiteral("是(&Y)")}, {QMessageBox::No, QStringLiteral("否(&N)")}});
}

int TQtDialogs::MsgYesNoCancel(const QString& text, const QString& caption)
{
    return ShowBox(QMessageBox::Question, text, caption,
                   {{QMessageBox::Yes, QStringLiteral("是(&Y)")},
                    {QMessageBox::No, QStringLiteral("否(&N)")},
                    {QMessageBox::Cancel, QStringLiteral("取消")}});
}

QString TQtDialogs::InputText(const QString& caption, const QString& prompt, const QString& initial,
                              int maxLength)
{
    TMWInputForm form(QApplication::activeWindow());
    form.SetupText(caption, prompt, initial, maxLength);
    return form.exec() == QDialog::Accepted ? form.Text() : QString();
}

bool TQtDialogs::InputPassword(const QString& caption, const QString& prompt, QString& password)
{
    TMWInputForm form(QApplication::activeWindow());
    form.SetupPassword(caption, prompt);
    const bool ok = form.exec() == QDialog::Accepted;
    password = ok ? form.Text() : QString();
    return ok;
}

void TQtDialogs::ShowWaiting(const QString& first, const QString& second)
{
    if (!FWaiting)
        FWaiting = new TSysWaitingForm;
    FWaiting->ShowText(first + second);
}

void TQtDialogs::HideWaiting()
{
    delete FWaiting.data();
    FWaiting.clear();
}

void TQtDialogs::ShowSQLText(const QString& text, const QString& caption, int fontSize)
{
    TMWViewSQLForm form;
    form.Setup(text, caption, fontSize);
    form.exec();
}

void TQtDialogs::ShowWaitingProgress(int percent)
{
    if (FWaiting)
        FWaiting->ShowProgress(percent);
}

namespace {

QString RunFileDialog(const TFileDialogOptions& options, QFileDialog::AcceptMode mode)
{
    const std::unique_ptr<QFileDialog> dialog = NewFileDialog(options, mode, QApplication::activeWindow());
    return dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()
               ? dialog->selectedFiles().first()
               : QString();
}

} // namespace

QString TQtDialogs::OpenFileName(const TFileDialogOptions& options)
{
    return RunFileDialog(options, QFileDialog::AcceptOpen);
}

QString TQtDialogs::SaveFileName(const TFileDialogOptions& options)
{
    return RunFileDialog(options, QFileDialog::AcceptSave);
}
