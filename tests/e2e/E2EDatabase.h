// Where the program of an end-to-end test finds its database server. The fixtures start it once their
// instance and program directory exist. In e2e_tests the program uses the instance in-process, as it
// does without a [Database] setting, and nothing is started; in e2e_odbc_tests ruvir-sqlservr serves the
// instance and the program's ZRTCWSrv.ini names it, so that the same cases run on the ODBC connection.
#pragma once

#include "sqlserver/instance/Instance.h"

#include <QString>
#include <memory>

struct TE2EDatabase
{
    virtual ~TE2EDatabase() = default;
    QString Error; // empty when the program's database server is ready
};

// programDir ends with "/".
std::unique_ptr<TE2EDatabase> StartE2EDatabase(const sqlserver::InstanceConfig& instance,
                                               const QString& programDir);

// Whether the program uses the instance in-process (cases about the instance's own state run only then).
bool E2EInProcess();

// The server name the program's connections carry: "." in-process, "127.0.0.1,port" over ODBC.
QString E2EServerName(const TE2EDatabase& database);
