// The three platform sources the SQL Server probe reads: a bind test of a TCP port, the "registry"
// value SQLPath and the "services" of the default and the named instance. The local sources answer
// the last two from the local instance's configuration and its started or stopped state.
#pragma once

#include <optional>
#include <string>

namespace sqlserver::probe {

enum class BindResult
{
    Bound,
    AddressInUse,
    OtherError,
};

enum class ServiceState
{
    Stopped,
    StartPending,
    StopPending,
    Running,
    Paused,
};

class ProbeSources
{
public:
    virtual ~ProbeSources() = default;

    // Binds a TCP socket to the port on all local IPv4 addresses and releases it again.
    virtual BindResult bindTcpPort(int port) = 0;
    // A string value under HKEY_LOCAL_MACHINE; empty when the key or the value is missing.
    virtual std::string registryString(const std::string& key, const std::string& value) = 0;
    // The state of a service opened with all access rights; nullopt when it cannot be opened.
    virtual std::optional<ServiceState> service(const std::string& name) = 0;
};

// The sources of this machine: a real bind test, and the local instance named by the configuration
// file (RUVIR_SQL_CONFIG or the default) as the "MSSQLSERVER" service and its SQLPath.
class LocalProbeSources : public ProbeSources
{
public:
    BindResult bindTcpPort(int port) override;
    std::string registryString(const std::string& key, const std::string& value) override;
    std::optional<ServiceState> service(const std::string& name) override;
};

} // namespace sqlserver::probe
