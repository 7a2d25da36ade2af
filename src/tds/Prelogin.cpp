#include "tds/Prelogin.h"

#include "tds/Wire.h"

#include <vector>

namespace tds {

namespace {

enum Option : uint8_t
{
    kVersion = 0,
    kEncryption = 1,
    kInstOpt = 2,
    kThreadId = 3,
    kMars = 4,
    kTerminator = 0xFF,
};

} // namespace

std::optional<PreloginRequest> parsePrelogin(std::string_view payload)
{
    PreloginRequest out;
    ByteReader r(payload);
    for (int count = 0;; ++count) {
        const uint8_t token = r.u8();
        if (r.failed() || count > 64)
            return std::nullopt;
        if (token == kTerminator)
            break;
        const uint16_t offset = r.u16be();
        const uint16_t length = r.u16be();
        if (r.failed() || size_t{offset} + length > payload.size())
            return std::nullopt;
        const std::string_view value = payload.substr(offset, length);
        switch (token) {
        case kEncryption:
            if (length < 1)
                return std::nullopt;
            out.encryption = static_cast<uint8_t>(value[0]);
            if (out.encryption > kEncryptReq)
                out.encryption = kEncryptReq; // newer flags (client certificates) ask for encryption too
            break;
        case kInstOpt:
            out.instance.assign(value.substr(0, value.find('\0')));
            break;
        case kMars:
            out.mars = length >= 1 && value[0] != 0;
            break;
        default:
            break;
        }
    }
    return out;
}

std::string buildPreloginResponse(uint8_t encryption, uint32_t version, uint16_t build)
{
    ByteWriter values;
    struct Entry
    {
        uint8_t token;
        std::string value;
    };
    std::vector<Entry> entries;
    {
        ByteWriter v;
        v.u32be(version);
        v.u16be(build);
        entries.push_back({kVersion, v.data()});
    }
    entries.push_back({kEncryption, std::string(1, static_cast<char>(encryption))});
    entries.push_back({kInstOpt, std::string(1, '\0')});
    entries.push_back({kThreadId, std::string()});
    entries.push_back({kMars, std::string(1, '\0')});
    ByteWriter w;
    size_t offset = entries.size() * 5 + 1;
    for (const auto& e : entries) {
        w.u8(e.token);
        w.u16be(static_cast<uint16_t>(offset));
        w.u16be(static_cast<uint16_t>(e.value.size()));
        offset += e.value.size();
    }
    w.u8(kTerminator);
    for (const auto& e : entries)
        w.bytes(e.value);
    return w.data();
}

std::optional<uint8_t> negotiateEncryption(uint8_t client, bool haveCertificate, bool forceEncryption)
{
    if (!haveCertificate) {
        if (client == kEncryptOn || client == kEncryptReq || forceEncryption)
            return std::nullopt;
        return kEncryptNotSup;
    }
    if (forceEncryption)
        return client == kEncryptNotSup ? std::nullopt : std::optional<uint8_t>(kEncryptReq);
    switch (client) {
    case kEncryptOff:
        return kEncryptOff; // the login alone travels encrypted
    case kEncryptNotSup:
        return kEncryptNotSup;
    default:
        return kEncryptOn;
    }
}

} // namespace tds
