#include "E2EDatabase.h"

std::unique_ptr<TE2EDatabase> StartE2EDatabase(const sqlserver::InstanceConfig&, const QString&)
{
    return std::make_unique<TE2EDatabase>();
}

QString E2EServerName(const TE2EDatabase&)
{
    return QStringLiteral(".");
}

bool E2EInProcess()
{
    return true;
}
