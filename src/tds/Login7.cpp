#include "tds/Login7.h"

#include "sqlserver/text/TextCodec.h"
#include "tds/Wire.h"

namespace tds {

std::string unscramblePassword(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        const auto b = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ 0xA5);
        c = static_cast<char>(static_cast<uint8_t>(b << 4 | b >> 4));
    }
    return out;
}

std::string scramblePassword(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        const auto b = static_cast<uint8_t>(c);
        c = static_cast<char>(static_cast<uint8_t>(b << 4 | b >> 4) ^ 0xA5);
    }
    return out;
}

std::optional<uint32_t> agreeVersion(uint32_t v)
{
    // The major version is in the high byte: 0x71 ... 0x74; TDS 8 (0x08000000) is TLS-first, not here.
    const uint32_t major = v >> 24;
    if (major >= 0x74)
        return kTds74;
    if (major == 0x73)
        return v == kTds73A ? kTds73A : kTds73B;
    if (major == 0x72)
        return kTds72;
    if (major == 0x71)
        return kTds71;
    return std::nullopt;
}

std::optional<Login7> parseLogin7(std::string_view payload, std::string& error)
{
    ByteReader r(payload);
    Login7 out;
    const uint32_t length = r.u32();
    out.tdsVersion = r.u32();
    out.packetSize = r.u32();
    r.u32(); // client program version
    out.clientPid = r.u32();
    r.u32(); // connection id
    out.optionFlags1 = r.u8();
    out.optionFlags2 = r.u8();
    out.typeFlags = r.u8();
    out.optionFlags3 = r.u8();
    r.u32(); // time zone
    r.u32(); // LCID
    if (r.failed() || length < 86 || length > payload.size()) {
        error = "the login record is shorter than its fixed part or than its stated length";
        return std::nullopt;
    }
    const std::string_view body = payload.substr(0, length);
    bool valid = true;
    auto text = [&](std::string& target, bool isPassword = false) {
        const uint16_t offset = r.u16();
        const uint16_t chars = r.u16();
        const size_t bytes = size_t{chars} * 2;
        if (!r.failed() && chars == 0) {
            target.clear(); // an empty text may point anywhere
            return;
        }
        if (r.failed() || offset < 36 || size_t{offset} + bytes > body.size()) {
            valid = false;
            return;
        }
        std::string_view ucs2 = body.substr(offset, bytes);
        std::string clear;
        if (isPassword) {
            clear = unscramblePassword(ucs2);
            ucs2 = clear;
        }
        if (!sqlserver::utf16LeToUtf8(ucs2, target))
            valid = false;
    };
    text(out.hostName);
    text(out.userName);
    text(out.password, true);
    text(out.appName);
    text(out.serverName);
    r.u32(); // extension (feature extension offset and length), not used
    text(out.libraryName);
    text(out.language);
    text(out.database);
    r.skip(6); // client id (MAC address)
    r.u16();   // SSPI offset
    const uint16_t sspiLength = r.u16();
    if (r.failed() || !valid) {
        error = "a text of the login record lies outside it or is not valid UCS-2";
        return std::nullopt;
    }
    out.integratedSecurity = (out.optionFlags2 & 0x80) != 0 || sspiLength > 0;
    return out;
}

} // namespace tds
