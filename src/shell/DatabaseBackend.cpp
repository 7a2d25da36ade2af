#include "DatabaseBackend.h"

#include "odbc/OdbcConnection.h"
#include "sqlserver/Connection.h"
#include "sqlserver/ServerAddress.h"
#include "sqlserver/probe/ProbeSources.h"

TDatabaseBackend::TDatabaseBackend(Settings::TDatabaseSetting setting) : FSetting(std::move(setting)) {}

TDatabaseBackend TDatabaseBackend::FromSettings()
{
    return TDatabaseBackend(Settings::ReadDatabaseSetting());
}

QString TDatabaseBackend::ServerName() const
{
    return Remote() ? FSetting.Server : QStringLiteral(".");
}

TLinkData::TConnectionFactory TDatabaseBackend::ConnectionFactory() const
{
    if (!Remote())
        return sqlserver::createLocalConnection;
    odbc::OdbcSettings settings;
    if (!FSetting.Driver.isEmpty())
        settings.driver = FSetting.Driver.toStdString();
    settings.attributes = FSetting.Options.toStdString();
    return [settings] { return odbc::createOdbcConnection(settings); };
}

std::unique_ptr<sqlserver::probe::ProbeSources> TDatabaseBackend::NewProbeSources() const
{
    if (!Remote())
        return std::make_unique<sqlserver::probe::LocalProbeSources>();
    std::string error;
    const auto address = sqlserver::ServerAddress::parse(FSetting.Server.toStdString(), error);
    // A server that cannot be named never answers; connecting to it says why.
    return std::make_unique<sqlserver::probe::RemoteProbeSources>(address ? address->host : std::string(),
                                                                  address ? address->port : 0);
}
