#include "TestServer.h"

#include "tds/Tls.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tds::test {

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

CommandResult runCommand(const std::string& command)
{
    CommandResult r;
    FILE* p = ::popen(("timeout 120 sh -c " + shellQuote(command) + " 2>&1 </dev/null").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TestServer::TestServer(const Options& options) : m_instance(std::make_unique<sqlserver::test::TempInstance>())
{
    sqlserver::InstanceConfig config = m_instance->config();
    std::string error;
    if (options.certificate) {
        ::mkdir((config.instanceDir + "/tls").c_str(), 0700);
        if (!tds::makeSelfSignedCertificate(config.certificateFile(), config.keyFile(), error)) {
            m_error = error;
            return;
        }
    }
    config.forceEncryption = options.forceEncryption;
    config.listenAddress = "127.0.0.1";
    config.tcpPort = 0;
    if (!config.save(error)) {
        m_error = error;
        return;
    }
    if (options.catalogue) {
        auto c = m_instance->connect();
        const std::string data = RUVIR_DATA_DIR;
        const std::string script = "create database VEVOREraVudo\nuse VEVOREraVudo\n" +
                                   readFile(data + "/types.sql") + "\n" +
                                   readFile(data + "/VEVOREraVudo.sql") +
                                   "\ninsert into AccList (KeyID, DBName, AccName, DelFlag) values (1, "
                                   "'RUVIR_Sample', N'示例账套', 0)";
        const sqlserver::BatchResult r = c->run(script);
        if (!r.ok) {
            m_error = "the catalogue database cannot be made: " + r.error;
            return;
        }
    }
    const std::string log = m_instance->root() + "/sqlservr.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string program = RUVIR_SQLSERVR;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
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
    m_error = "ruvir-sqlservr did not start: " + readFile(log) + errorLog();
}

TestServer::~TestServer()
{
    stop();
}

int TestServer::stop()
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

bool TestServer::alive(std::string* how)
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
               ": " + readFile(m_instance->root() + "/sqlservr.out");
    return false;
}

std::string TestServer::errorLog() const
{
    return readFile(m_instance->config().errorLogFile());
}

long TestServer::residentKiB() const
{
    std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace tds::test
