#pragma once

#include "ShellDatabase.h"

class TLinkData;
class TLoginLog;
class TSQLProbe;

// The main window's database side on the real link: the probe, the version of the server behind the
// catalogue connection, and the login log.
class TServerDatabase : public TShellDatabase
{
public:
    TServerDatabase(TLinkData& link, TSQLProbe& probe, TLoginLog& log);

    bool IsSQLServerRunning() override;
    TSQLServerVersion GetSQLServerVersion() override;
    void CloseOpenLogRows() override;

private:
    TLinkData& FLink;
    TSQLProbe& FProbe;
    TLoginLog& FLog;
};
