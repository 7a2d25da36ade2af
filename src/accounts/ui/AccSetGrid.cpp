#include "AccSetGrid.h"

#include "accounts/AccSetList.h"
#include "database/ui/DBGrid.h"

#include <QItemSelectionModel>

TDBGrid* NewAccSetGrid(TAccSetList& list, const QList<int>& widths, QWidget* parent)
{
    auto* grid = new TDBGrid(parent);
    grid->SetRecordsetModel(list.Model(), widths);
    grid->SetAutoFitColWidths(true);
    grid->setAlternatingRowColors(true);
    auto select = [grid](int row) {
        if (row >= 0)
            grid->selectRow(row);
        else
            grid->clearSelection();
    };
    QObject::connect(&list, &TAccSetList::CurrentChanged, grid, select);
    // A reset model (the list reopened) leaves the cursor where the list put it.
    QObject::connect(
        list.Model(), &QAbstractItemModel::modelReset, grid,
        [grid, &list, select] { select(list.CurrentRow()); }, Qt::QueuedConnection);
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, &list,
                     [&list](const QModelIndex& current) {
                         if (current.isValid())
                             list.SetCurrentRow(current.row());
                     });
    select(list.CurrentRow());
    return grid;
}
