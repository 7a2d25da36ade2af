#pragma once

#include "DatabaseBackend.h"
#include "LinkedMainFormDatabase.h"
#include "ServerShell.h"
#include "Settings.h"
#include "backups/BackupScheduler.h"
#include "client/ClientService.h"
#include "client/LoginLog.h"
#include "database/LinkData.h"
#include "database/SQLProbe.h"
#include "sqlserver/Connection.h"

// The program's logic, wired as it runs: the database server of the settings, the probe, the one database
// link, the login log, the client service, the main window's logic
// and the scheduler of the server's own backups. The windows and the start-up timer
// come on top of it.
struct TServerContext
{
    TDatabaseBackend Backend = TDatabaseBackend::FromSettings();
    TSQLProbe Probe{Backend.NewProbeSources()};
    TLinkData Link{Backend.ConnectionFactory(), [this] { return Probe.GetDefaultDataPath(); },
                   Backend.ServerName()};
    TLoginLog Log{Link};
    TLinkedMainFormDatabase Database{Link, Probe, Log};
    TClientService Service{Log};
    TServerShell Shell{Service, Database};
    TBackupScheduler Backups{Link, Settings::ReadBackupPlan};
};
