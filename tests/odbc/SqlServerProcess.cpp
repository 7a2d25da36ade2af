#include "SqlServerProcess.h"

#include "sqlserver/ConnectionString.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace odbc::test {

SqlServerProcess::SqlServerProcess(const sqlserver::InstanceConfig& config) : m_config(config)
{
    m_config.listenAddress = "127.0.0.1";
    m_config.tcpPort = 0;
    m_config.forceEncryption = false;
    if (!m_config.save(m_error))
        return;
    const std::string output = m_config.instanceDir + "/sqlservr.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string program = RUVIR_SQLSERVR;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // The server finds the instance by RUVIR_SQL_CONFIG, as the test's instance set it.
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
        m_error = "cannot start " + program;
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The pid file names the port once the server listens.
    for (int i = 0; i < 500 && m_pid > 0; ++i) {
        std::ifstream in(m_config.pidFile());
        long pid = 0;
        std::string address;
        int port = 0;
        if (in >> pid >> address >> port && pid == m_pid) {
            m_port = port;
            return;
        }
        int status;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream out(output);
    std::stringstream text;
    text << out.rdbuf();
    m_error = "ruvir-sqlservr did not start: " + text.str();
}

SqlServerProcess::~SqlServerProcess()
{
    stop();
}

void SqlServerProcess::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string adoConnectionString(const std::string& server, const std::string& database,
                                const std::string& password)
{
    using sqlserver::ConnectionString;
    return "Provider=SQLOLEDB.1;Password=" + ConnectionString::quote(password) +
           ";Persist Security Info=True;User ID=sa;Initial Catalog=" + ConnectionString::quote(database) +
           ";Data Source=" + server +
           ";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;Use Encryption for Data=False;"
           "Tag with column collation when possible=False";
}

} // namespace odbc::test
