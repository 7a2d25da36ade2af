/*
 * Appends the tokens of a server answer to the TokenWriter's byte buffer. Each method converts its
 * texts to UTF-16LE first, so it can write the length prefix before the fields. done records where
 * the last DONE starts, so that finishLastDone can later clear its "more" bit and discardFront can
 * shift that offset after bytes are sent. Widths of line numbers, user types and row counts depend
 * on atLeast72.
 */
#include "tds/Tokens.h"

#include "sqlserver/text/TextCodec.h"

namespace tds {

const char* const kServerName = "RUVIR";

void TokenWriter::loginAck(std::string_view programName, uint32_t programVersion)
{
    const std::string name = sqlserver::utf8ToUtf16Le(programName);
    m_out.u8(kTokenLoginAck);
    // Interface byte, 4 version bytes, a name-length byte, the name bytes and 4 program-version
    // bytes.
    m_out.u16(static_cast<uint16_t>(1 + 4 + 1 + name.size() + 4));
    m_out.u8(1);            // interface: T-SQL
    m_out.u32be(m_version); // the version in the order the client writes it in its login
    m_out.bVarchar(name);
    m_out.u32be(programVersion);
}

void TokenWriter::envChangeText(uint8_t type, std::string_view newValue, std::string_view oldValue)
{
    const std::string n = sqlserver::utf8ToUtf16Le(newValue), o = sqlserver::utf8ToUtf16Le(oldValue);
    m_out.u8(kTokenEnvChange);
    // Type byte plus two length-prefixed texts; for example a new value "master" (12 bytes) and an
    // empty old value give 1+1+12+1+0 = 15.
    m_out.u16(static_cast<uint16_t>(1 + 1 + n.size() + 1 + o.size()));
    m_out.u8(type);
    m_out.bVarchar(n);
    m_out.bVarchar(o);
}

void TokenWriter::envChangeBytes(uint8_t type, std::string_view newValue, std::string_view oldValue)
{
    m_out.u8(kTokenEnvChange);
    m_out.u16(static_cast<uint16_t>(1 + 1 + newValue.size() + 1 + oldValue.size()));
    m_out.u8(type);
    // One-byte lengths: each value must fit in 255 bytes.
    m_out.u8(static_cast<uint8_t>(newValue.size()));
    m_out.bytes(newValue);
    m_out.u8(static_cast<uint8_t>(oldValue.size()));
    m_out.bytes(oldValue);
}

void TokenWriter::message(bool isError, int number, int state, int severity, std::string_view textUtf8,
                          int line)
{
    std::string text = sqlserver::utf8ToUtf16Le(textUtf8);
    // Caps the message at 4000 UTF-16 units (8000 bytes).
    if (text.size() > 2 * 4000)
        text.resize(2 * 4000);
    const std::string server = sqlserver::utf8ToUtf16Le(kServerName);
    m_out.u8(isError ? kTokenError : kTokenInfo);
    const size_t lineBytes = atLeast72() ? 4 : 2;
    m_out.u16(static_cast<uint16_t>(4 + 1 + 1 + 2 + text.size() + 1 + server.size() + 1 + lineBytes));
    m_out.u32(static_cast<uint32_t>(number));
    m_out.u8(static_cast<uint8_t>(state));
    m_out.u8(static_cast<uint8_t>(severity));
    m_out.usVarchar(text);
    m_out.bVarchar(server);
    m_out.u8(0); // procedure name
    if (atLeast72())
        m_out.u32(static_cast<uint32_t>(line));
    else
        m_out.u16(static_cast<uint16_t>(line));
}

void TokenWriter::done(uint8_t token, uint16_t status, uint16_t curCmd, uint64_t rowCount)
{
    // Offset of the token byte; the byte after it holds kDoneMore's bit. A DONE takes 13 bytes
    // (1+2+2+8) from 7.2 on and 9 bytes before, as lastTokenIsDone assumes.
    m_lastDone = m_out.size();
    m_out.u8(token);
    m_out.u16(status);
    m_out.u16(curCmd);
    if (atLeast72())
        m_out.u64(rowCount);
    else
        m_out.u32(static_cast<uint32_t>(rowCount));
}

bool TokenWriter::finishLastDone()
{
    if (m_lastDone == std::string::npos)
        return false;
    std::string& d = m_out.data();
    d[m_lastDone + 1] = static_cast<char>(static_cast<uint8_t>(d[m_lastDone + 1]) & ~kDoneMore);
    return true;
}

void TokenWriter::returnStatus(int32_t value)
{
    m_out.u8(kTokenReturnStatus);
    m_out.u32(static_cast<uint32_t>(value));
}

void TokenWriter::returnValueInt(uint16_t ordinal, std::string_view nameUtf8, std::optional<int32_t> value)
{
    m_out.u8(kTokenReturnValue);
    m_out.u16(ordinal);
    m_out.bVarchar(sqlserver::utf8ToUtf16Le(nameUtf8));
    m_out.u8(0x01); // an output parameter
    // The user type is 4 bytes from 7.2 on and 2 before.
    if (atLeast72())
        m_out.u32(0);
    else
        m_out.u16(0);
    m_out.u16(0x0001); // nullable
    m_out.u8(0x26);    // INTN
    m_out.u8(4);
    // A value is written as length 4 then the int; NULL is written as length 0.
    if (value) {
        m_out.u8(4);
        m_out.u32(static_cast<uint32_t>(*value));
    } else {
        m_out.u8(0);
    }
}

} // namespace tds
