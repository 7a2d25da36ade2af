// What a TDS client sends, built byte by byte for the tests and the fuzzer: PRELOGIN, LOGIN7, SQL
// batches with ALL_HEADERS; and a raw socket to the server that sends such bytes and reads answers.
#pragma once

#include "tds/Wire.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tds::test {

// ALL_HEADERS with a transaction descriptor, as requests of TDS 7.2 and later begin.
void writeAllHeaders(ByteWriter& w);
// An RPC request: ALL_HEADERS, then the procedure by number and no option flags.
ByteWriter rpcStart(uint16_t proc);
// An nvarchar(4000) parameter as tedious sends it.
void ntextParam(ByteWriter& w, const std::string& name, const std::string& text);

// A PRELOGIN of the given options (token, value), in order, then the terminator.
std::string preloginOptions(const std::vector<std::pair<uint8_t, std::string>>& options);
std::string preloginMessage(uint8_t encryption);
std::string login7Message(uint32_t version, const std::string& user, const std::string& password,
                          const std::string& database, uint32_t packetSize = 4096);
// A SQL batch payload for TDS 7.2 and later: ALL_HEADERS with a transaction descriptor, then UCS-2.
std::string sqlBatchMessage(const std::string& text);
std::string hexOf(const std::string& bytes);

class RawClient
{
public:
    // Connects to 127.0.0.1:port from the given loopback address; reads wait at most timeoutMs.
    RawClient(int port, int timeoutMs = 2000, const char* from = "127.0.0.1");
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    bool sendBytes(const std::string& bytes);
    // One whole message (packets until EOM); false on time-out or close.
    bool readMessage(std::string& payload);
    // Whatever arrives until the peer closes or the time-out passes.
    std::string drain();
    // PRELOGIN without encryption and LOGIN7; true when the answer holds LOGINACK and no ERROR.
    bool login(const std::string& password, std::string* answer = nullptr);

private:
    int m_fd = -1;
};

} // namespace tds::test
