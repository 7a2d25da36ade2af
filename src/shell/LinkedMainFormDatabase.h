#pragma once

#include "MainFormDatabase.h"

class TLinkData;
class TLoginLog;
class TSQLProbe;

// The main window's database side on the real link: the probe, the version of the server behind the
// catalogue connection, and the login log.
class TLinkedMainFormDatabase : public TMainFormDatabase
{
public:
    TLinkedMainFormDatabase(TLinkData& link, TSQLProbe& probe, TLoginLog& log);

    bool IsSQLServerRunning() override;
    TSQLServerVersion GetSQLServerVersion() override;
    void CloseOpenLogRows() override;

private:
    TLinkData& FLink;
    TSQLProbe& FProbe;
    TLoginLog& FLog;
};
