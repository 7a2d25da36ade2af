#include "ServerProcess.h"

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

namespace sqlserver::test {

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ServerProcess::ServerProcess(const InstanceConfig& config, const std::string& program,
                             const std::string& output, int descriptorLimit)
    : m_output(output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // A limit of open files is set by the shell, which then becomes the server.
    const std::string limited = "ulimit -n " + std::to_string(descriptorLimit) + " && exec \"$0\"";
    char* shArgv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                      const_cast<char*>(limited.c_str()), const_cast<char*>(program.c_str()), nullptr};
    const bool viaShell = descriptorLimit > 0;
    // The server finds the instance by RUVIR_SQL_CONFIG, as the test's instance set it.
    if (posix_spawn(&m_pid, viaShell ? "/bin/sh" : program.c_str(), &actions, nullptr,
                    viaShell ? shArgv : argv, environ) != 0) {
        m_error = "cannot start " + program;
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The pid file names the port once the server listens.
    for (int i = 0; i < 500 && m_pid > 0; ++i) {
        std::ifstream in(config.pidFile());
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
    m_error = "ruvir-sqlservr did not start: " + readWholeFile(output);
}

ServerProcess::~ServerProcess()
{
    stop();
}

int ServerProcess::stop()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return -1;
}

bool ServerProcess::alive(std::string* how)
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
        return true;
    m_pid = -1;
    if (how)
        *how = (WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exited with " + std::to_string(WEXITSTATUS(status))) +
               ": " + readWholeFile(m_output);
    return false;
}

} // namespace sqlserver::test
