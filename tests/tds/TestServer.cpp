#include "TestServer.h"

#include "tds/Tls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tds::test {

std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

CommandResult runCommand(const std::string& command, int timeoutSeconds)
{
    CommandResult r;
    FILE* p = ::popen(
        ("timeout " + std::to_string(timeoutSeconds) + " sh -c " + shellQuote(command) + " 2>&1 </dev/null")
            .c_str(),
        "r");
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
    if (!options.extraConfig.empty())
        std::ofstream(config.configPath, std::ios::app) << options.extraConfig;
    if (options.catalogue) {
        auto c = m_instance->connect();
        const std::string data = RUVIR_DATA_DIR;
        const std::string script = "create database VEVOREraVudo\nuse VEVOREraVudo\n" +
                                   sqlserver::test::readWholeFile(data + "/types.sql") + "\n" +
                                   sqlserver::test::readWholeFile(data + "/VEVOREraVudo.sql") +
                                   "\ninsert into AccList (KeyID, DBName, AccName, DelFlag) values (1, "
                                   "'RUVIR_Sample', N'示例账套', 0)";
        const sqlserver::BatchResult r = c->run(script);
        if (!r.ok) {
            m_error = "the catalogue database cannot be made: " + r.error;
            return;
        }
    }
    m_process = std::make_unique<sqlserver::test::ServerProcess>(
        config, RUVIR_SQLSERVR, m_instance->root() + "/sqlservr.out", options.descriptorLimit);
    if (!m_process->running())
        m_error = m_process->error() + errorLog();
}

TestServer::~TestServer() = default;

int TestServer::stop()
{
    return m_process ? m_process->stop() : -1;
}

bool TestServer::alive(std::string* how)
{
    return m_process && m_process->alive(how);
}

std::string TestServer::errorLog() const
{
    return sqlserver::test::readWholeFile(m_instance->config().errorLogFile());
}

long TestServer::residentKiB() const
{
    std::ifstream in("/proc/" + std::to_string(pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace tds::test
