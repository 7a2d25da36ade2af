// The SQL Server environment probe: is the server installed, is it running, where does it keep its
// files, which version is it. Platform-free logic over ProbeSources; the two named-instance warnings
// go to a callback, which words them for the user.
#pragma once

#include "sqlserver/probe/ProbeSources.h"

#include <functional>
#include <string>

namespace sqlserver {
class Connection;
}

namespace sqlserver::probe {

enum class Warning
{
    ExpressNotDefaultInstance, // installed: only the named instance SQLExpress, not the default one
    NamedInstanceOnly,         // running: asked of the named instance SQLExpress, there is no default one
};
using WarningFn = std::function<void(Warning)>;

struct SQLServerVersion
{
    int versionClass = 0; // 8, 9, 10, or 0 for any other
    std::string text;
};

class Probe
{
public:
    static constexpr int kSqlServerPort = 1433;

    Probe(ProbeSources& sources, WarningFn warn);

    bool IsPortInUse(int port);
    bool IsSQLServerInstalled();
    bool IsSQLServerRunning();
    std::string GetSQLPath();
    // The SQLPath (else the program directory) followed by "Data", created when missing; no trailing "/".
    std::string GetDefaultDataPath(const std::string& programDir);

    // Classifies an @@Version text.
    static SQLServerVersion ParseSQLServerVersion(const std::string& versionName);
    // Asks the connection for @@Version; false with error when the query fails.
    static bool GetSQLServerVersion(Connection& connection, SQLServerVersion& version, std::string& error);
    // The directory GetDefaultDataPath answers, without creating it.
    static std::string DefaultDataPathFor(const std::string& sqlPath, const std::string& programDir);

private:
    ProbeSources& m_sources;
    WarningFn m_warn;
};

} // namespace sqlserver::probe
