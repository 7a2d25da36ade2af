// A ruvir-sqlservr process over an instance whose configuration the test has saved (listening on
// 127.0.0.1 with port 0, so the server picks one): started at once, its port read from its pid file,
// stopped with SIGTERM (then SIGKILL) when the object goes. Its output goes to a file of the test's.
#pragma once

#include "sqlserver/instance/Instance.h"

#include <sys/types.h>

#include <string>

namespace sqlserver::test {

class ServerProcess
{
public:
    // descriptorLimit > 0 starts it with that limit of open files, soft and hard (ulimit -n).
    ServerProcess(const InstanceConfig& config, const std::string& program, const std::string& output,
                  int descriptorLimit = 0);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool running() const { return m_pid > 0 && m_port > 0; }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    // Why it did not start, with what it printed.
    const std::string& error() const { return m_error; }
    // Whether the process still runs; when it has ended, how, and what it printed.
    bool alive(std::string* how = nullptr);
    // Stops the server; its exit status (-1 when it had to be killed or was not running).
    int stop();

private:
    std::string m_output;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_error;
};

// The whole text of a file, or empty text.
std::string readWholeFile(const std::string& path);

} // namespace sqlserver::test
