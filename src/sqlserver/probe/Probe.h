// The SQL Server environment probe: is the server installed, is it running, where does it keep its
// files, which version is it. Platform-free logic over ProbeSources; the two named-instance warnings
// go to a callback with their text and caption.
#pragma once

#include "sqlserver/probe/ProbeSources.h"

#include <functional>
#include <string>

namespace sqlserver {
class Connection;
}

namespace sqlserver::probe {

using MessageFn = std::function<void(const std::string& text, const std::string& caption)>;

struct SQLServerVersion
{
    int versionClass = 0; // 8, 9, 10, or 0 for any other
    std::string text;
};

class Probe
{
public:
    static constexpr int kSqlServerPort = 1433;

    Probe(ProbeSources& sources, MessageFn message);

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

    static const char* const kExpressNotDefaultText;
    static const char* const kNamedInstanceText;
    static const char* const kCaption;

private:
    ProbeSources& m_sources;
    MessageFn m_message;
};

} // namespace sqlserver::probe
