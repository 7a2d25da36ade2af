#include "FileDialogShots.h"

#include "common/ui/FileDialog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Waits until the dialog's folder is listed with its files, for at most ten seconds.
void WaitForListing(QFileDialog& dialog, const QString& folder, int files)
{
    auto* model = dialog.findChild<QFileSystemModel*>();
    const QDeadlineTimer deadline(10000);
    while (model && model->rowCount(model->index(folder)) < files && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    QCoreApplication::processEvents();
}

} // namespace

void SaveFileDialogs(const std::function<void(QWidget*, const QString&)>& save)
{
    QTemporaryDir dir;
    const std::pair<const char*, qint64> files[] = {
        {"RUVIR_001-20261201.cwz", 38 * 1024 + 517},
        {"RUVIR_001-20261213.cwz", 1258291},
        {"RUVIR_一二三四五六七八九十一二三四五六-20261213.cwz", 734003},
    };
    for (const auto& [name, size] : files) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        if (file.open(QIODevice::WriteOnly))
            file.resize(size);
    }
    TFileDialogOptions options;
    options.Dir = dir.path();
    options.DefaultExt = QStringLiteral("cwz");

    options.FileName = QStringLiteral("RUVIR_002-20261213.cwz");
    options.Filter = QStringLiteral("账套数据库备份文件(*.cwz)|*.cwz");
    const std::unique_ptr<QFileDialog> saveDialog = NewFileDialog(options, QFileDialog::AcceptSave);
    saveDialog->show();
    WaitForListing(*saveDialog, dir.path(), 3);
    save(saveDialog.get(), QStringLiteral("QFileDialog-Save"));

    options.FileName.clear();
    options.Filter = QStringLiteral("澜岫星商贸数据库备份文件(*.cwz)|*.cwz|账套数据库备份文件(*.mdk)|*.mdk");
    const std::unique_ptr<QFileDialog> openDialog = NewFileDialog(options, QFileDialog::AcceptOpen);
    openDialog->show();
    WaitForListing(*openDialog, dir.path(), 3);
    save(openDialog.get(), QStringLiteral("QFileDialog-Open"));
}
