#include "AppOptions.h"

#include "DBFun.h"
#include "SqlText.h"
#include "common/Dialogs.h"
#include "sqlserver/Connection.h"

TAppOptions::TAppOptions(sqlserver::Connection& connection) : FOptConnection(connection) {}

TAppOptions::~TAppOptions()
{
    SaveOptions();
}

QString TAppOptions::DateText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

bool TAppOptions::Open()
{
    if (FOpen)
        return true;
    sqlserver::Recordset rows;
    if (!FOptConnection.isOpen() ||
        !FOptConnection.openQuery("select KeyID, Name, TxtValue from T_Options", rows))
        return false;
    FRows.clear();
    for (; !rows.eof(); rows.next()) {
        const QString value = QString::fromStdString(rows.field("TxtValue").toString());
        FRows.append({rows.field("KeyID").toInt(), QString::fromStdString(rows.field("Name").toString()),
                      value, value, false});
    }
    FOpen = true;
    return true;
}

TAppOptions::TRow* TAppOptions::Find(const QString& name)
{
    for (TRow& row : FRows)
        if (row.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

QString TAppOptions::ReadOption(const QString& name, const QString& defaultValue, bool* ok)
{
    const bool opened = Open();
    if (ok)
        *ok = opened;
    const TRow* row = opened ? Find(name) : nullptr;
    return row ? row->TxtValue : defaultValue;
}

bool TAppOptions::WriteOption(const QString& name, const QString& value)
{
    if (!FOpen) {
        FOptModified = false;
        if (!Open())
            return false;
    }
    if (TRow* row = Find(name)) {
        if (row->TxtValue != value) {
            row->TxtValue = value;
            row->Edited = true;
            FOptModified = true;
        }
        return true;
    }
    // A new option: what is pending goes first, then the row is inserted at once.
    SaveOptions();
    CloseOptions();
    const std::optional<int> maxID =
        GetMaxID(FOptConnection, QStringLiteral("T_Options"), QStringLiteral("KeyID"));
    if (!maxID)
        return false;
    return ExecuteSQL(FOptConnection,
                      QStringLiteral(" insert into T_Options(KeyID, Name, TxtValue)  values(") +
                          QString::number(*maxID + 1) + QStringLiteral(", ") + QuotedStr(name) +
                          QStringLiteral(", ") + QuotedStr(value) + QStringLiteral(")"));
}

bool TAppOptions::WriteIntOption(const QString& name, int value)
{
    return WriteOption(name, QString::number(value));
}

bool TAppOptions::WriteDateOption(const QString& name, const QDate& date)
{
    return WriteOption(name, DateText(date));
}

bool TAppOptions::SaveOptions()
{
    QString error;
    if (SaveOptions(error))
        return true;
    MsgInfo(QStringLiteral("保存账套选项数据失败。"));
    return false;
}

bool TAppOptions::SaveOptions(QString& error)
{
    if (!FOptModified || !FOptConnection.isOpen() || !FOpen)
        return true;
    bool ok = FOptConnection.beginTrans();
    for (const TRow& row : FRows) {
        if (!ok)
            break;
        if (row.Edited)
            ok = FOptConnection.execute(QStringLiteral("update T_Options set TxtValue=%1 where KeyID=%2")
                                            .arg(QuotedStr(row.TxtValue), QString::number(row.KeyID))
                                            .toStdString());
    }
    if (ok && FOptConnection.commitTrans()) {
        for (TRow& row : FRows) {
            row.Original = row.TxtValue;
            row.Edited = false;
        }
        FOptModified = false;
        return true;
    }
    error = LastError(FOptConnection);
    if (FOptConnection.transactionLevel() > 0)
        FOptConnection.rollbackTrans();
    for (TRow& row : FRows) {
        row.TxtValue = row.Original;
        row.Edited = false;
    }
    return false;
}

void TAppOptions::CloseOptions()
{
    FRows.clear();
    FOpen = false;
}
