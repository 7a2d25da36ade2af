/*
 * Starts the ruvir-sqlservr binary for a test's instance after rewriting that instance's
 * configuration to loopback and a server-chosen port, and builds the program's ADO string to reach
 * it. The configuration is saved before the process is made; if saving fails, no process exists,
 * running() is false and error() holds the reason.
 */
#include "SqlServerProcess.h"

#include "sqlserver/ConnectionString.h"

namespace odbc::test {

SqlServerProcess::SqlServerProcess(const sqlserver::InstanceConfig& config) : m_config(config)
{
    m_config.listenAddress = "127.0.0.1";
    // Port 0 lets the server pick a free port, read back through port().
    m_config.tcpPort = 0;
    m_config.forceEncryption = false;
    if (!m_config.save(m_error))
        return;
    m_process = std::make_unique<sqlserver::test::ServerProcess>(m_config, RUVIR_SQLSERVR,
                                                                 m_config.instanceDir + "/sqlservr.out");
    // The process's error is copied only here, at start.
    m_error = m_process->error();
}

SqlServerProcess::~SqlServerProcess() = default;

void SqlServerProcess::stop()
{
    // Does nothing when no process was started.
    if (m_process)
        m_process->stop();
}

std::string adoConnectionString(const std::string& server, const std::string& database,
                                const std::string& password)
{
    using sqlserver::ConnectionString;
    // Password and database go through quote so their separators survive; the server address is
    // inserted as given.
    return "Provider=SQLOLEDB.1;Password=" + ConnectionString::quote(password) +
           ";Persist Security Info=True;User ID=sa;Initial Catalog=" + ConnectionString::quote(database) +
           ";Data Source=" + server +
           ";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;Use Encryption for Data=False;"
           "Tag with column collation when possible=False";
}

} // namespace odbc::test
