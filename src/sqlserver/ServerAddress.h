// The server a connection string's Data Source names: "host", "host,port", "host\instance", with an
// optional "tcp:" in front; ".", "(local)" and "(localdb)" name this machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sqlserver {

struct ServerAddress
{
    static constexpr int kDefaultPort = 1433;

    std::string host; // as written; "127.0.0.1" for the names of this machine
    int port = kDefaultPort;
    bool portGiven = false;
    std::string instance; // of "host\instance", else empty

    // False with a message for an empty host or a port that is no number from 1 to 65535.
    static std::optional<ServerAddress> parse(std::string_view dataSource, std::string& error);
};

} // namespace sqlserver
