#include "E2EDatabase.h"
#include "SqlServerProcess.h"
#include "shell/ProfileFile.h"

namespace {

struct TServedDatabase : TE2EDatabase
{
    explicit TServedDatabase(const sqlserver::InstanceConfig& instance) : Server(instance) {}
    odbc::test::SqlServerProcess Server;
};

} // namespace

std::unique_ptr<TE2EDatabase> StartE2EDatabase(const sqlserver::InstanceConfig& instance,
                                               const QString& programDir)
{
    auto database = std::make_unique<TServedDatabase>(instance);
    if (!database->Server.running())
        database->Error = QString::fromStdString(database->Server.error());
    else if (!TProfileFile(programDir + QStringLiteral("ZRTCWSrv.ini"))
                  .WriteString(QStringLiteral("Database"), QStringLiteral("Server"),
                               E2EServerName(*database)))
        database->Error = QStringLiteral("ZRTCWSrv.ini cannot be written in ") + programDir;
    return database;
}

QString E2EServerName(const TE2EDatabase& database)
{
    return QString::fromStdString(static_cast<const TServedDatabase&>(database).Server.address());
}

bool E2EInProcess()
{
    return false;
}
