#include "RecordsetModel.h"

#include <QRegularExpression>

void TRecordsetModel::SetRows(sqlserver::Recordset rows, TFetcher more)
{
    beginResetModel();
    FRows = std::move(rows);
    FMore = std::move(more);
    endResetModel();
}

bool TRecordsetModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && bool(FMore);
}

void TRecordsetModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    sqlserver::Recordset page;
    if (!FMore(FRows, page) || page.rows.empty()) {
        FMore = nullptr;
        return;
    }
    beginInsertRows({}, int(FRows.rows.size()), int(FRows.rows.size() + page.rows.size()) - 1);
    for (auto& row : page.rows)
        FRows.rows.push_back(std::move(row));
    endInsertRows();
}

void TRecordsetModel::ClearColumns()
{
    beginResetModel();
    FColumns.clear();
    endResetModel();
}

void TRecordsetModel::AddColumn(const QString& field, const QString& title)
{
    beginInsertColumns({}, int(FColumns.size()), int(FColumns.size()));
    FColumns.append({field, title});
    endInsertColumns();
}

int TRecordsetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FRows.rows.size());
}

int TRecordsetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

QString TRecordsetModel::Text(int row, const QString& field) const
{
    const int column = FRows.columnIndex(field.toStdString());
    if (row < 0 || row >= int(FRows.rows.size()) || column < 0)
        return {};
    QString text = QString::fromStdString(FRows.rows[size_t(row)][size_t(column)].toString());
    // Times are shown to the second.
    static const QRegularExpression fraction(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\\.\\d+$"));
    if (const auto match = fraction.match(text); match.hasMatch())
        text = match.captured(1);
    return text;
}

QString TRecordsetModel::Format(int row, int column) const
{
    return Text(row, FColumns[column].Field);
}

QVariant TRecordsetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return Format(index.row(), index.column());
}

QVariant TRecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < FColumns.size())
        return FColumns[section].Title;
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}
