#include "sqlserver/instance/Instance.h"
#include "sqlserver/instance/InstanceFiles.h"
#include "sqlserver/probe/ProbeSources.h"

#include <signal.h>

#include <fstream>

namespace sqlserver::probe {

namespace {

// The port the instance's network server listens on, or 0 when none of its runs: the pid file it writes
// once it listens ("pid\naddress port\n") names a live process of that program.
int ownServerPort(const InstanceConfig& config)
{
    std::ifstream in(config.pidFile());
    long pid = 0;
    std::string address;
    int port = 0;
    // The server holds its pid file's lock while it lives: a killed one's process id may linger.
    if (!(in >> pid >> address >> port) || pid <= 0 || port <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0 ||
        !isFileHeld(config.pidFile()))
        return 0;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == "ruvir-sqlservr" ? port : 0;
}

bool loadInstance(InstanceConfig& config)
{
    std::string error;
    return InstanceConfig::load(config, error) && Instance::exists(config);
}

} // namespace

int LocalProbeSources::sqlServerPort()
{
    InstanceConfig config;
    if (!loadInstance(config))
        return ProbeSources::sqlServerPort();
    const int port = ownServerPort(config);
    return port > 0 ? port : config.tcpPort;
}

BindResult LocalProbeSources::bindTcpPort(int port)
{
    InstanceConfig config;
    return loadInstance(config) && port > 0 && ownServerPort(config) == port ? BindResult::AddressInUse
                                                                             : BindResult::Bound;
}

std::string LocalProbeSources::registryString(const std::string& key, const std::string& value)
{
    // Only the native setup key is answered; the 32-bit view of a 64-bit system has no counterpart.
    if (key != "SOFTWARE\\Microsoft\\MSSQLServer\\Setup" || value != "SQLPath")
        return {};
    InstanceConfig config;
    return loadInstance(config) ? config.instanceDir : std::string();
}

std::optional<ServiceState> LocalProbeSources::service(const std::string& name)
{
    // The local instance is the default instance; there is never a named one.
    if (name != "MSSQLSERVER")
        return std::nullopt;
    InstanceConfig config;
    if (!loadInstance(config))
        return std::nullopt;
    return Instance::isRunning(config) ? ServiceState::Running : ServiceState::Stopped;
}

} // namespace sqlserver::probe
