// ruvir-sqlservr serving an instance (a test's temporary one) on a free port of 127.0.0.1, for the
// program's ODBC connection to reach; stopped with SIGTERM when the object goes.
#pragma once

#include "ServerProcess.h"
#include "sqlserver/instance/Instance.h"

#include <memory>

#include <string>

namespace odbc::test {

class SqlServerProcess
{
public:
    // Writes the instance's configuration to listen on 127.0.0.1 on a port the server picks, and starts
    // the server on it.
    explicit SqlServerProcess(const sqlserver::InstanceConfig& config);
    ~SqlServerProcess();
    SqlServerProcess(const SqlServerProcess&) = delete;
    SqlServerProcess& operator=(const SqlServerProcess&) = delete;

    bool running() const { return m_process && m_process->running(); }
    int port() const { return m_process ? m_process->port() : 0; }
    // The server as a Data Source or the program's setting names it: "127.0.0.1,port".
    std::string address() const { return "127.0.0.1," + std::to_string(port()); }
    const std::string& error() const { return m_error; }
    // Stops the server and waits for it to end.
    void stop();

private:
    sqlserver::InstanceConfig m_config;
    std::unique_ptr<sqlserver::test::ServerProcess> m_process;
    std::string m_error;
};

// The program's ADO connection string (as the database link builds it) for a server.
std::string adoConnectionString(const std::string& server, const std::string& database,
                                const std::string& password);

} // namespace odbc::test
