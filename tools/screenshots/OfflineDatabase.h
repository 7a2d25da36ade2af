#pragma once

#include "client/LoginLogStore.h"
#include "shell/MainFormDatabase.h"

// The database side of windows drawn without a database server: nothing runs, there is no
// version to report, no log to write and no password to hand out.
class TOfflineDatabase : public TMainFormDatabase, public TLoginLogStore
{
public:
    bool IsSQLServerRunning() override { return false; }
    TSQLServerVersion GetSQLServerVersion() override { return {}; }
    void CloseOpenLogRows() override {}

    void RecordLogin(const QString&, const QString&, int, const TSocketInfo&) override {}
    void CloseConnectionRows(const QString&, int) override {}
    void RequestMachineCount() override {}
    QString LinkPassword() const override { return {}; }
};
