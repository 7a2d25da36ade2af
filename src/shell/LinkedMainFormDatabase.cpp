#include "LinkedMainFormDatabase.h"

#include "client/LoginLog.h"
#include "database/DBFun.h"
#include "database/LinkData.h"
#include "database/SQLProbe.h"
#include "sqlserver/Connection.h"

TLinkedMainFormDatabase::TLinkedMainFormDatabase(TLinkData& link, TSQLProbe& probe, TLoginLog& log)
    : FLink(link), FProbe(probe), FLog(log)
{}

bool TLinkedMainFormDatabase::IsSQLServerRunning()
{
    return FProbe.IsSQLServerRunning();
}

TSQLServerVersion TLinkedMainFormDatabase::GetSQLServerVersion()
{
    TSQLServerVersion version;
    QString error;
    if (!FLink.AccListDB().isOpen()) {
        ShowDatabaseError(LastError(FLink.AccListDB()));
        return {};
    }
    if (!TSQLProbe::GetSQLServerVersion(FLink.AccListDB(), version.Class, version.Text, error)) {
        ShowDatabaseError(error);
        return {};
    }
    return version;
}

void TLinkedMainFormDatabase::CloseOpenLogRows()
{
    FLog.CloseAll();
}
