#include "FileDialog.h"

#include <QHeaderView>
#include <QTreeView>

QStringList QtFileFilters(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters.append(parts[i].endsWith(u'(' + parts[i + 1] + u')') ? parts[i]
                                                                     : parts[i] + u'(' + parts[i + 1] + u')');
    return filters;
}

std::unique_ptr<QFileDialog> NewFileDialog(const TFileDialogOptions& options, QFileDialog::AcceptMode mode,
                                           QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent);
    // A desktop's own dialog would speak its own language and size its own columns.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setDirectory(options.Dir);
    dialog->setNameFilters(QtFileFilters(options.Filter));
    dialog->setDefaultSuffix(options.DefaultExt);
    if (!options.FileName.isEmpty())
        dialog->selectFile(options.FileName);
    dialog->resize(760, 460);
    // The name takes the room left over; size, type and date are as wide as their widest entry.
    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    return dialog;
}
