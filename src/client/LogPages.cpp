#include "LogPages.h"

#include "client/LoginLog.h"
#include "common/BackgroundWork.h"
#include "database/DBFun.h"
#include "database/LinkData.h"

TLogPages::TPageSql TLogPages::LoginPages(const QDate& endDate) const
{
    sqlserver::Connection& catalogue = FLink.AccListDB();
    sqlserver::Recordset top;
    int first = 0;
    if (catalogue.isOpen() && catalogue.openQuery(TLoginLog::LoginLogTopKeySQL(endDate).toStdString(), top)) {
        if (top.eof())
            return {};
        first = int(top.field(size_t(0)).toInt()) + 1;
    }
    return [endDate, first](int beforeKey) {
        return TLoginLog::LoginLogSQL(endDate, beforeKey ? beforeKey : first);
    };
}

TLogPages::TPageSql TLogPages::ActivePages()
{
    return [](int beforeKey) { return TLoginLog::ActiveUsersSQL(beforeKey); };
}

bool TLogPages::Read(const TPageSql& pages, int beforeKey, sqlserver::Recordset& rows, QString& error) const
{
    sqlserver::Connection& catalogue = FLink.AccListDB();
    if (catalogue.isOpen() && catalogue.openQuery(pages(beforeKey).toStdString(), rows))
        return true;
    error = LastError(catalogue);
    return false;
}

int TLogPages::LastKey(const sqlserver::Recordset& page)
{
    return int(page.rows.back()[size_t(page.columnIndex("KeyID"))].toInt());
}

bool TLogPages::Full(const sqlserver::Recordset& page)
{
    return int(page.rows.size()) == TLoginLog::PageRows;
}

bool TLogPages::Clear(const QDate& endDate, QString& error) const
{
    auto connection = FLink.OpenConnection(QStringLiteral("VEVOREraVudo"), error);
    if (!connection)
        return false;
    const QString sql = TLoginLog::ClearSQL(endDate);
    bool cleared = false;
    RunInBackground([&](const TProgress&) {
        cleared = ExecuteSQL(*connection, sql, 0);
        if (!cleared)
            error = LastError(*connection);
    });
    return cleared;
}
