#pragma once

#include "ServerDatabase.h"
#include "ServerShell.h"
#include "client/ClientService.h"
#include "client/LoginLog.h"
#include "database/LinkData.h"
#include "database/SQLProbe.h"
#include "sqlserver/Connection.h"

// The program's logic, wired as it runs: the probe, the one database link, the login log, the client
// service and the main window's logic. The windows and the start-up timer come on top of it.
struct TServerContext
{
    TSQLProbe Probe;
    TLinkData Link{sqlserver::createLocalConnection, [this] { return Probe.GetDefaultDataPath(); }};
    TLoginLog Log{Link};
    TServerDatabase Database{Link, Probe, Log};
    TClientService Service{Log};
    TServerShell Shell{Service, Database};
};
