#include "AccSetList.h"

#include "sqlserver/Connection.h"

TAccSetList::TAccSetList(sqlserver::Connection& connection, const QString& sql, bool codeOnly,
                         QObject* parent)
    : QObject(parent), FConnection(connection), FSql(sql)
{
    FModel.AddColumn(QStringLiteral("DBName"), QStringLiteral("账套代号"));
    if (!codeOnly)
        FModel.AddColumn(QStringLiteral("AccName"), QStringLiteral("账套名称"));
}

bool TAccSetList::Open(QString& error)
{
    sqlserver::Recordset rows;
    const bool ok = FConnection.isOpen() && FConnection.openQuery(FSql.toStdString(), rows);
    if (!ok) {
        error = FConnection.isOpen() ? QString::fromStdString(FConnection.lastError())
                                     : QStringLiteral("数据库联接尚未打开。");
        rows = {};
    }
    FModel.SetRows(std::move(rows));
    FCurrent = -1;
    SetCurrentRow(0);
    return ok;
}

void TAccSetList::SetCurrentRow(int row)
{
    const int wanted = Count() == 0 ? -1 : std::clamp(row, 0, Count() - 1);
    if (wanted == FCurrent)
        return;
    FCurrent = wanted;
    emit CurrentChanged(FCurrent);
}

int TAccSetList::KeyAt(int row) const
{
    return row < 0 || row >= Count() ? 0 : FModel.Text(row, QStringLiteral("KeyID")).toInt();
}

QString TAccSetList::CurrentCode() const
{
    return FCurrent < 0 ? QString() : FModel.Text(FCurrent, QStringLiteral("DBName"));
}

QString TAccSetList::CurrentName() const
{
    return FCurrent < 0 ? QString() : FModel.Text(FCurrent, QStringLiteral("AccName"));
}

bool TAccSetList::Locate(int key)
{
    for (int row = 0; row < Count(); ++row)
        if (KeyAt(row) == key) {
            SetCurrentRow(row);
            return true;
        }
    return false;
}

bool TAccSetList::LocateCode(const QString& code)
{
    for (int row = 0; row < Count(); ++row)
        if (FModel.Text(row, QStringLiteral("DBName")).compare(code, Qt::CaseInsensitive) == 0) {
            SetCurrentRow(row);
            return true;
        }
    return false;
}

int TAccSetList::NeighbourKey() const
{
    if (FCurrent < 0 || Count() < 2)
        return 0;
    return KeyAt(FCurrent + 1 < Count() ? FCurrent + 1 : FCurrent - 1);
}
