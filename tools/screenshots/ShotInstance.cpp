#include "ShotInstance.h"

#include "sqlserver/Connection.h"
#include "sqlserver/instance/Instance.h"

#include <cstdio>

namespace {
const char* const Password = "Shot;Password1";
}

TShotInstance::TShotInstance() : Link(sqlserver::createLocalConnection, [] { return QString(); })
{
    sqlserver::InstanceConfig config;
    config.configPath = FDir.filePath(QStringLiteral("sqlserver.conf")).toStdString();
    config.instanceDir = FDir.filePath(QStringLiteral("instance")).toStdString();
    qputenv("RUVIR_SQL_CONFIG", QByteArray::fromStdString(config.configPath));
    std::string error;
    FOk = FDir.isValid() &&
          sqlserver::Instance::setup(config, Password, error, sqlserver::HashCost::Minimal) &&
          sqlserver::Instance::setRunning(config, true, error) &&
          Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), QString::fromUtf8(Password));
    if (!FOk)
        std::fprintf(stderr, "Cannot set up a temporary instance: %s\n", error.c_str());
}

TShotInstance::~TShotInstance()
{
    qunsetenv("RUVIR_SQL_CONFIG");
}

bool TShotInstance::Exec(const QString& sql)
{
    if (Link.AccListDB().execute(sql.toStdString()))
        return true;
    std::fprintf(stderr, "%s\n", Link.AccListDB().lastError().c_str());
    return false;
}
