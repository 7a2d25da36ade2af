#pragma once

#include "Settings.h"
#include "database/LinkData.h"
#include "sqlserver/probe/ProbeSources.h"

#include <QString>
#include <memory>

// The database server the program works against, as the server settings name it: the local instance
// in-process when they name none, else that server through ODBC. It gives the link its connections and
// its server name, and the probe its sources.
class TDatabaseBackend
{
public:
    explicit TDatabaseBackend(Settings::TDatabaseSetting setting);
    // As ZRTCWSrv.ini says now.
    static TDatabaseBackend FromSettings();

    bool Remote() const { return !FSetting.Server.isEmpty(); }
    // The Data Source of the link's connection strings: "." for the local instance.
    QString ServerName() const;
    TLinkData::TConnectionFactory ConnectionFactory() const;
    // The local instance's own state and port, or whether the server answers on its port.
    std::unique_ptr<sqlserver::probe::ProbeSources> NewProbeSources() const;

private:
    Settings::TDatabaseSetting FSetting;
};
