#include "ServerProcess.h"

#include "sqlserver/instance/InstanceFiles.h"
#include "tds/Tls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using sqlserver::InstanceConfig;

namespace {

bool isServerProcess(long pid)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == "ruvir-sqlservr";
}

bool readPidFile(const InstanceConfig& config, ServerState& state)
{
    std::ifstream in(config.pidFile());
    state = ServerState{};
    return static_cast<bool>(in >> state.pid >> state.address >> state.port);
}

std::string lastLogLine(const InstanceConfig& config)
{
    std::ifstream in(config.errorLogFile());
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last.empty() ? "see " + config.errorLogFile() : last;
}

} // namespace

bool serverState(const InstanceConfig& config, ServerState& state)
{
    // A server killed a moment ago keeps its process id until it is reaped, but not its pid file's lock.
    return readPidFile(config, state) && sqlserver::isFileHeld(config.pidFile()) &&
           isServerProcess(state.pid);
}

bool startServer(const InstanceConfig& config, const std::string& programDir, ServerState& state,
                 std::string& error)
{
    if (serverState(config, state))
        return true;
    const std::string program = programDir + "/ruvir-sqlservr";
    if (::access(program.c_str(), X_OK) != 0) {
        error = "there is no " + program;
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(config.errorLogFile()).parent_path(), ec);
    ::chmod(std::filesystem::path(config.errorLogFile()).parent_path().c_str(), 0700);
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        ::setsid();
        const int in = ::open("/dev/null", O_RDONLY);
        const int log =
            ::open(config.errorLogFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
        if (in >= 0)
            ::dup2(in, STDIN_FILENO);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Listening shows in the pid file, which the server writes once its socket is bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            error = lastLogLine(config);
            return false;
        }
        if (readPidFile(config, state) && state.pid == child)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "ruvir-sqlservr did not begin to listen within 15 seconds (" + lastLogLine(config) + ")";
    return false;
}

bool stopServer(const InstanceConfig& config, std::string& error)
{
    ServerState state;
    if (!serverState(config, state))
        return true;
    ::kill(static_cast<pid_t>(state.pid), SIGTERM);
    // Running batches finish first; a stuck one is waited for up to two minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        ServerState now;
        if (!serverState(config, now) || now.pid != state.pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "The network server (process " + std::to_string(state.pid) +
            ") is still finishing its batches; run ruvir-sqlconf stop again later.";
    return false;
}

bool makeCertificate(const InstanceConfig& config, std::string& error)
{
    const std::string dir = std::filesystem::path(config.certificateFile()).parent_path().string();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    if (!tds::makeSelfSignedCertificate(config.certificateFile(), config.keyFile(), error))
        return false;
    ::chmod(config.certificateFile().c_str(), 0600);
    return true;
}
