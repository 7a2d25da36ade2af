#include "sqlserver/Instance.h"
#include "sqlserver/probe/ProbeSources.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sqlserver::probe {

BindResult LocalProbeSources::bindTcpPort(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return BindResult::OtherError;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    BindResult result = BindResult::Bound;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        result = errno == EADDRINUSE ? BindResult::AddressInUse : BindResult::OtherError;
    ::close(fd);
    return result;
}

std::string LocalProbeSources::registryString(const std::string& key, const std::string& value)
{
    // Only the native setup key is answered; the 32-bit view of a 64-bit system has no counterpart.
    if (key != "SOFTWARE\\Microsoft\\MSSQLServer\\Setup" || value != "SQLPath")
        return {};
    InstanceConfig config;
    std::string error;
    if (!InstanceConfig::load(config, error) || !Instance::exists(config))
        return {};
    return config.instanceDir;
}

std::optional<ServiceState> LocalProbeSources::service(const std::string& name)
{
    // The local instance is the default instance; there is never a named one.
    if (name != "MSSQLSERVER")
        return std::nullopt;
    InstanceConfig config;
    std::string error;
    if (!InstanceConfig::load(config, error) || !Instance::exists(config))
        return std::nullopt;
    return Instance::isRunning(config) ? ServiceState::Running : ServiceState::Stopped;
}

} // namespace sqlserver::probe
