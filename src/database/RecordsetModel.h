#pragma once

#include "sqlserver/Value.h"

#include <QAbstractTableModel>
#include <QList>
#include <functional>

// A read-only table of the rows of a query, showing the columns added to it by field name.
class TRecordsetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Reads the next page after the rows shown so far into page; an empty page ends the rows, false a
    // failure (the rows read stay, and no more are asked for).
    using TFetcher = std::function<bool(const sqlserver::Recordset& shown, sqlserver::Recordset& page)>;

    // Shows these rows; with more, further rows are read a page at a time as the view reaches the end.
    void SetRows(sqlserver::Recordset rows, TFetcher more = {});
    const sqlserver::Recordset& Rows() const { return FRows; }
    void ClearColumns();
    void AddColumn(const QString& field, const QString& title);
    // The text of a field of a row, as the grid shows it.
    QString Text(int row, const QString& field) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct TColumn
    {
        QString Field;
        QString Title;
    };
    QString Format(int row, int column) const;

    sqlserver::Recordset FRows;
    TFetcher FMore;
    QList<TColumn> FColumns;
};
