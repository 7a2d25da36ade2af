#include "sqlserver/ServerAddress.h"

#include "sqlserver/text/Strings.h"

#include <cctype>

namespace sqlserver {

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<ServerAddress> ServerAddress::parse(std::string_view text, std::string& error)
{
    std::string_view s = trimmed(text);
    if (s.size() >= 4 && equalsIgnoreCase(s.substr(0, 4), "tcp:"))
        s = trimmed(s.substr(4));
    ServerAddress address;
    const size_t comma = s.find(',');
    if (comma != std::string_view::npos) {
        const std::string_view port = trimmed(s.substr(comma + 1));
        int value = 0;
        bool digits = !port.empty() && port.size() <= 5;
        for (char c : port) {
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
            value = value * 10 + (c - '0');
        }
        if (!digits || value < 1 || value > 65535) {
            error = "The port of the server '" + std::string(text) + "' is not a number from 1 to 65535.";
            return std::nullopt;
        }
        address.port = value;
        address.portGiven = true;
        s = trimmed(s.substr(0, comma));
    }
    const size_t slash = s.find('\\');
    if (slash != std::string_view::npos) {
        address.instance = std::string(trimmed(s.substr(slash + 1)));
        s = trimmed(s.substr(0, slash));
    }
    if (s.empty()) {
        error = "The server name '" + std::string(text) + "' has no host.";
        return std::nullopt;
    }
    const std::string host(s);
    address.host = host == "." || equalsIgnoreCase(host, "(local)") || equalsIgnoreCase(host, "(localdb)")
                       ? std::string("127.0.0.1")
                       : host;
    return address;
}

} // namespace sqlserver
