// The tokens of a server's answer: LOGINACK, ENVCHANGE, INFO and ERROR, DONE / DONEPROC / DONEINPROC,
// RETURNSTATUS, RETURNVALUE. Field widths follow the TDS version the login agreed (7.1 has two-byte
// line numbers and user types and four-byte row counts).
#pragma once

#include "tds/Wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tds {

enum Token : uint8_t
{
    kTokenReturnStatus = 0x79,
    kTokenColMetadata = 0x81,
    kTokenError = 0xAA,
    kTokenInfo = 0xAB,
    kTokenReturnValue = 0xAC,
    kTokenLoginAck = 0xAD,
    kTokenRow = 0xD1,
    kTokenNbcRow = 0xD2,
    kTokenEnvChange = 0xE3,
    kTokenDone = 0xFD,
    kTokenDoneProc = 0xFE,
    kTokenDoneInProc = 0xFF,
};

enum EnvChange : uint8_t
{
    kEnvDatabase = 1,
    kEnvLanguage = 2,
    kEnvPacketSize = 4,
    kEnvCollation = 7,
    kEnvBeginTran = 8,
    kEnvCommitTran = 9,
    kEnvRollbackTran = 10,
    kEnvResetAck = 18,
};

constexpr uint16_t kDoneFinal = 0x00;
constexpr uint16_t kDoneMore = 0x01;
constexpr uint16_t kDoneError = 0x02;
constexpr uint16_t kDoneInXact = 0x04;
constexpr uint16_t kDoneCount = 0x10;
constexpr uint16_t kDoneAttn = 0x20;
constexpr uint16_t kDoneSrvError = 0x100;

// The collation of the instance's texts: Chinese_PRC_CI_AS (LCID 0x0804, code page 936).
constexpr char kCollation[5] = {0x04, 0x08, static_cast<char>(0xD0), 0x00, 0x00};

// "RUVIR" in the server name field of messages.
extern const char* const kServerName;

class TokenWriter
{
public:
    explicit TokenWriter(uint32_t tdsVersion) : m_version(tdsVersion) {}

    uint32_t version() const { return m_version; }
    bool atLeast72() const { return (m_version >> 24) >= 0x72; }
    bool atLeast73() const { return (m_version >> 24) >= 0x73; }
    ByteWriter& out() { return m_out; }
    std::string& data() { return m_out.data(); }

    void loginAck(std::string_view programName, uint32_t programVersion);
    // ENVCHANGE of the types whose values are texts (database, language, packet size).
    void envChangeText(uint8_t type, std::string_view newValue, std::string_view oldValue);
    // ENVCHANGE of the types whose values are bytes (collation, transactions).
    void envChangeBytes(uint8_t type, std::string_view newValue, std::string_view oldValue);
    void message(bool isError, int number, int state, int severity, std::string_view textUtf8, int line);
    void done(uint8_t token, uint16_t status, uint16_t curCmd, uint64_t rowCount);
    void returnStatus(int32_t value);
    // An int output parameter (the handle sp_prepare gives).
    void returnValueInt(uint16_t ordinal, std::string_view nameUtf8, std::optional<int32_t> value);
    // Removes the first n bytes written (sent already).
    void discardFront(size_t n)
    {
        m_out.data().erase(0, n);
        m_lastDone = m_lastDone == std::string::npos || m_lastDone < n ? std::string::npos : m_lastDone - n;
    }
    // Clears kDoneMore on the last DONE written (the answer ends there); false when there is none.
    bool finishLastDone();
    bool hasDone() const { return m_lastDone != std::string::npos; }
    // Whether nothing follows the last DONE written.
    bool lastTokenIsDone() const
    {
        return m_lastDone != std::string::npos && m_lastDone + (atLeast72() ? 13 : 9) == m_out.size();
    }

private:
    uint32_t m_version;
    ByteWriter m_out;
    size_t m_lastDone = std::string::npos;
};

} // namespace tds
