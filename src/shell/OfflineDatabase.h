#pragma once

#include "ShellDatabase.h"

// The database side for a program that has no database server to talk to: nothing runs, there is no
// version to report, and there is no log to close.
class TOfflineDatabase : public TShellDatabase
{
public:
    bool IsSQLServerRunning() override { return false; }
    TSQLServerVersion GetSQLServerVersion() override { return {}; }
    void CloseOpenLogRows() override {}
};
