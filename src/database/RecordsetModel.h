#pragma once

#include "sqlserver/Value.h"

#include <QAbstractTableModel>
#include <QList>

// A read-only table of the rows of a query, showing the columns added to it by field name.
class TRecordsetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(sqlserver::Recordset rows);
    const sqlserver::Recordset& Rows() const { return FRows; }
    void ClearColumns();
    void AddColumn(const QString& field, const QString& title);
    // The text of a field of a row, as the grid shows it.
    QString Text(int row, const QString& field) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct TColumn
    {
        QString Field;
        QString Title;
    };
    QString Format(int row, int column) const;

    sqlserver::Recordset FRows;
    QList<TColumn> FColumns;
};
