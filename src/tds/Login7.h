// LOGIN7: the client's TDS version, packet size, and the texts of its variable part (host, user,
// password, application, server, library, language, database) at offsets the fixed part gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tds {

constexpr uint32_t kTds71 = 0x71000001;
constexpr uint32_t kTds72 = 0x72090002;
constexpr uint32_t kTds73A = 0x730A0003;
constexpr uint32_t kTds73B = 0x730B0003;
constexpr uint32_t kTds74 = 0x74000004;

struct Login7
{
    uint32_t tdsVersion = 0; // as the client sent it
    uint32_t packetSize = 0;
    uint32_t clientPid = 0;
    uint8_t optionFlags1 = 0;
    uint8_t optionFlags2 = 0;
    uint8_t typeFlags = 0;
    uint8_t optionFlags3 = 0;
    std::string hostName; // texts in UTF-8
    std::string userName;
    std::string password;
    std::string appName;
    std::string serverName;
    std::string libraryName;
    std::string language;
    std::string database;
    bool integratedSecurity = false; // asks for SSPI, which this server does not offer
};

// Parses a LOGIN7 payload; nullopt with a reason when a length or offset points outside it, or a text
// is not valid UCS-2.
std::optional<Login7> parseLogin7(std::string_view payload, std::string& error);

// The password as the client scrambled it (each byte's halves swapped and XORed with 0xA5), in clear.
std::string unscramblePassword(std::string_view scrambled);
// The reverse, for tests and clients.
std::string scramblePassword(std::string_view clear);

// The version the server answers with for a client's: 7.4 for 7.4 and newer, else what the client
// spoke among 7.1, 7.2 and 7.3; nullopt below 7.1.
std::optional<uint32_t> agreeVersion(uint32_t clientVersion);

} // namespace tds
