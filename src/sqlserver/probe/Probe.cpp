#include "sqlserver/probe/Probe.h"

#include "sqlserver/Connection.h"

#include <cctype>
#include <filesystem>

namespace sqlserver::probe {

namespace {

const char* const kDefaultService = "MSSQLSERVER";
const char* const kExpressService = "MSSQL$SQLExpress";

std::string trimBlanksAndControls(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

} // namespace

Probe::Probe(ProbeSources& sources, WarningFn warn) : m_sources(sources), m_warn(std::move(warn)) {}

bool Probe::IsPortInUse(int port)
{
    return m_sources.bindTcpPort(port) == BindResult::AddressInUse;
}

bool Probe::IsSQLServerInstalled()
{
    if (IsPortInUse(m_sources.sqlServerPort()))
        return true;
    if (GetSQLPath().empty())
        return false;
    if (m_sources.service(kDefaultService))
        return true;
    if (m_sources.service(kExpressService)) {
        if (m_warn)
            m_warn(Warning::ExpressNotDefaultInstance);
        return true;
    }
    return false;
}

bool Probe::IsSQLServerRunning()
{
    if (IsPortInUse(m_sources.sqlServerPort()))
        return true;
    std::optional<ServiceState> state = m_sources.service(kDefaultService);
    if (!state) {
        state = m_sources.service(kExpressService);
        if (!state)
            return false;
        if (m_warn)
            m_warn(Warning::NamedInstanceOnly);
    }
    return *state == ServiceState::Running;
}

std::string Probe::GetSQLPath()
{
    std::string path = m_sources.registryString("SOFTWARE\\Microsoft\\MSSQLServer\\Setup", "SQLPath");
    if (path.empty())
        path = m_sources.registryString("SOFTWARE\\Wow6432Node\\Microsoft\\MSSQLServer\\Setup", "SQLPath");
    return path;
}

std::string Probe::DefaultDataPathFor(const std::string& sqlPath, const std::string& programDir)
{
    std::string dir = sqlPath.empty() ? programDir : sqlPath;
    dir += (!dir.empty() && dir.back() == '/') ? "Data" : "/Data";
    return dir;
}

std::string Probe::GetDefaultDataPath(const std::string& programDir)
{
    const std::string dir = DefaultDataPathFor(GetSQLPath(), programDir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec); // a failure shows only when files are written there
    return dir;
}

SQLServerVersion Probe::ParseSQLServerVersion(const std::string& v)
{
    // The search runs over the whole text, "8." before "9." before "10.", as the version report expects.
    const struct
    {
        const char* needle;
        size_t length;
        int versionClass;
    } classes[] = {{"8.", 9, 8}, {"9.", 9, 9}, {"10.", 10, 10}};
    for (const auto& c : classes) {
        const size_t at = v.find(c.needle);
        if (at != std::string::npos)
            return {c.versionClass, trimBlanksAndControls(v.substr(at, c.length))};
    }
    return {0, v};
}

bool Probe::GetSQLServerVersion(Connection& connection, SQLServerVersion& version, std::string& error)
{
    const int timeout = connection.commandTimeout();
    connection.setCommandTimeout(0);
    Recordset rows;
    const bool ok = connection.openQuery("select @@Version as VersionName", rows);
    connection.setCommandTimeout(timeout);
    if (!ok) {
        error = connection.lastError();
        return false;
    }
    version = rows.eof() ? SQLServerVersion{} : ParseSQLServerVersion(rows.field("VersionName").toString());
    return true;
}

} // namespace sqlserver::probe
