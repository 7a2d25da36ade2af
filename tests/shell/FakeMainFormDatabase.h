#pragma once

#include "shell/MainFormDatabase.h"

class TFakeMainFormDatabase : public TMainFormDatabase
{
public:
    bool Running = true;
    TSQLServerVersion Version;
    int CloseCalls = 0;

    bool IsSQLServerRunning() override { return Running; }
    TSQLServerVersion GetSQLServerVersion() override { return Version; }
    void CloseOpenLogRows() override { ++CloseCalls; }
};
