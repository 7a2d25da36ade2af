// The three platform sources the SQL Server probe reads: a test of the SQL Server's TCP port, the
// "registry" value SQLPath and the "services" of the default and the named instance. The local sources
// answer all three from the local instance: its configuration, its started or stopped state and its own
// network server; the remote sources from whether the server answers on its port.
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

    // The port SQL Server listens on: 1433 unless the sources know better.
    virtual int sqlServerPort() { return 1433; }
    // Whether the port is taken by the server (AddressInUse) or free.
    virtual BindResult bindTcpPort(int port) = 0;
    // A string value under HKEY_LOCAL_MACHINE; empty when the key or the value is missing.
    virtual std::string registryString(const std::string& key, const std::string& value) = 0;
    // The state of a service opened with all access rights; nullopt when it cannot be opened.
    virtual std::optional<ServiceState> service(const std::string& name) = 0;
};

// The sources of this machine: the local instance named by the configuration file (RUVIR_SQL_CONFIG or
// the default) as the "MSSQLSERVER" service and its SQLPath, and its own network server (ruvir-sqlservr,
// found by its pid file) as the program on the SQL Server port. Another program listening on 1433, or on
// the instance's port, is never taken for the instance.
class LocalProbeSources : public ProbeSources
{
public:
    // The port the instance's network server listens on, else the one its configuration gives.
    int sqlServerPort() override;
    // In use when the instance's own network server listens on the port.
    BindResult bindTcpPort(int port) override;
    std::string registryString(const std::string& key, const std::string& value) override;
    std::optional<ServiceState> service(const std::string& name) override;
};

// The sources of a database server elsewhere, named by host and port: its port counts as taken when the
// server accepts a TCP connection there within the time-out; there is no registry and no service.
class RemoteProbeSources : public ProbeSources
{
public:
    RemoteProbeSources(std::string host, int port, int timeoutMs = 2000);

    int sqlServerPort() override { return m_port; }
    BindResult bindTcpPort(int port) override;
    std::string registryString(const std::string&, const std::string&) override { return {}; }
    std::optional<ServiceState> service(const std::string&) override { return std::nullopt; }

private:
    std::string m_host;
    int m_port;
    int m_timeoutMs;
};

// Whether a TCP connection to host:port is accepted within the time-out.
bool tcpAnswers(const std::string& host, int port, int timeoutMs);

} // namespace sqlserver::probe
