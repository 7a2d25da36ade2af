// ruvir-sqlservr serving an instance (a test's temporary one) on a free port of 127.0.0.1, for the
// program's ODBC connection to reach; stopped with SIGTERM when the object goes.
#pragma once

#include "sqlserver/Instance.h"

#include <sys/types.h>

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

    bool running() const { return m_pid > 0 && m_port > 0; }
    int port() const { return m_port; }
    // The server as a Data Source or the program's setting names it: "127.0.0.1,port".
    std::string address() const { return "127.0.0.1," + std::to_string(m_port); }
    const std::string& error() const { return m_error; }
    // Stops the server and waits for it to end.
    void stop();

private:
    sqlserver::InstanceConfig m_config;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_error;
};

// The program's ADO connection string (as the database link builds it) for a server.
std::string adoConnectionString(const std::string& server, const std::string& database,
                                const std::string& password);

} // namespace odbc::test
