// PRELOGIN: the client's and the server's option lists (version, encryption, instance, thread id,
// MARS), each option a token, a big-endian offset and a big-endian length, the list ended by 0xFF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tds {

enum Encryption : uint8_t
{
    kEncryptOff = 0,    // only the login is encrypted
    kEncryptOn = 1,     // everything is
    kEncryptNotSup = 2, // nothing is
    kEncryptReq = 3,    // everything is, and the client requires it
};

struct PreloginRequest
{
    uint8_t encryption = kEncryptNotSup;
    std::string instance;
    bool mars = false;
};

// Parses a client's PRELOGIN; nullopt when the option list is malformed.
std::optional<PreloginRequest> parsePrelogin(std::string_view payload);

// What the server answers: its version, the encryption it settles on, no MARS.
std::string buildPreloginResponse(uint8_t encryption, uint32_t version, uint16_t build);

// The encryption a server settles on for what the client asked: whether the server has a certificate
// and whether it forces encryption. nullopt when they cannot agree (the connection is closed).
std::optional<uint8_t> negotiateEncryption(uint8_t client, bool haveCertificate, bool forceEncryption);

} // namespace tds
