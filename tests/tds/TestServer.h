// A ruvir-sqlservr process over a throw-away instance, on a free port of 127.0.0.1, with a certificate,
// and the catalogue database VEVOREraVudo made from the shipped scripts (one AccList row). Stopped with
// SIGTERM when the object goes.
#pragma once

#include "../sqlserver/ServerProcess.h"
#include "../sqlserver/TempInstance.h"

#include <sys/types.h>

#include <memory>
#include <string>

namespace tds::test {

struct CommandResult
{
    int status = -1;
    std::string output; // standard output and error
};

// Runs a shell command (at most timeoutSeconds) and collects what it printed.
CommandResult runCommand(const std::string& command, int timeoutSeconds = 120);
// The text in single quotes for the shell.
std::string shellQuote(const std::string& s);

class TestServer
{
public:
    struct Options
    {
        bool forceEncryption = false;
        bool certificate = true;
        bool catalogue = true;
        int descriptorLimit = 0; // > 0: the server's limit of open files (ulimit -n)
        std::string extraConfig; // lines added to sqlserver.conf
    };
    TestServer() : TestServer(Options{}) {}
    explicit TestServer(const Options& options);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool running() const { return m_process && m_process->running(); }
    int port() const { return m_process ? m_process->port() : 0; }
    pid_t pid() const { return m_process ? m_process->pid() : -1; }
    const std::string& error() const { return m_error; }
    sqlserver::test::TempInstance& instance() { return *m_instance; }
    std::string scratch() const { return m_instance->root(); }
    // The server's error log so far.
    std::string errorLog() const;
    // Whether the process still runs; when it has ended, how (for messages).
    bool alive(std::string* how = nullptr);
    // Resident memory of the server process in KiB.
    long residentKiB() const;
    // Stops the server with SIGTERM; its exit status (-1 when it had to be killed).
    int stop();

private:
    std::unique_ptr<sqlserver::test::TempInstance> m_instance;
    std::unique_ptr<sqlserver::test::ServerProcess> m_process;
    std::string m_error;
};

} // namespace tds::test
