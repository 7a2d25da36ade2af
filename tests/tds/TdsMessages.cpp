#include "TdsMessages.h"

#include "sqlserver/text/TextCodec.h"
#include "tds/Login7.h"
#include "tds/Packet.h"
#include "tds/Prelogin.h"
#include "tds/Wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace tds::test {

std::string hexOf(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string preloginOptions(const std::vector<std::pair<uint8_t, std::string>>& options)
{
    ByteWriter w;
    uint16_t offset = static_cast<uint16_t>(options.size() * 5 + 1);
    for (const auto& [token, value] : options) {
        w.u8(token);
        w.u16be(offset);
        w.u16be(static_cast<uint16_t>(value.size()));
        offset = static_cast<uint16_t>(offset + value.size());
    }
    w.u8(0xFF);
    for (const auto& [token, value] : options)
        w.bytes(value);
    return w.data();
}

std::string preloginMessage(uint8_t encryption)
{
    return preloginOptions({{0, std::string("\x0B\x00\x00\x00\x00\x00", 6)},
                            {1, std::string(1, static_cast<char>(encryption))},
                            {2, std::string(1, '\0')},
                            {3, std::string(4, '\0')},
                            {4, std::string(1, '\0')}});
}

std::string login7Message(uint32_t version, const std::string& user, const std::string& password,
                          const std::string& database, uint32_t packetSize)
{
    const std::string texts[] = {sqlserver::utf8ToUtf16Le("host"),
                                 sqlserver::utf8ToUtf16Le(user),
                                 scramblePassword(sqlserver::utf8ToUtf16Le(password)),
                                 sqlserver::utf8ToUtf16Le("app"),
                                 sqlserver::utf8ToUtf16Le("srv"),
                                 std::string(),
                                 sqlserver::utf8ToUtf16Le("lib"),
                                 std::string(),
                                 sqlserver::utf8ToUtf16Le(database)};
    std::string variable;
    ByteWriter offsets;
    size_t offset = 94;
    for (const std::string& t : texts) {
        offsets.u16(static_cast<uint16_t>(offset));
        offsets.u16(static_cast<uint16_t>(t.size() / 2));
        variable += t;
        offset += t.size();
    }
    ByteWriter w;
    w.u32(static_cast<uint32_t>(94 + variable.size()));
    w.u32(version);
    w.u32(packetSize);
    w.u32(7);
    w.u32(1234);
    w.u32(0);
    w.u8(0xE0);
    w.u8(0x03);
    w.u8(0);
    w.u8(0);
    w.u32(0);
    w.u32(0x0804);
    w.bytes(offsets.data());
    w.bytes(std::string(6, '\0'));
    for (int i = 0; i < 6; ++i)
        w.u16(0);
    w.u32(0);
    return w.data() + variable;
}

void writeAllHeaders(ByteWriter& w)
{
    w.u32(22);
    w.u32(18);
    w.u16(2);
    w.u64(0);
    w.u32(1);
}

ByteWriter rpcStart(uint16_t proc)
{
    ByteWriter w;
    writeAllHeaders(w);
    w.u16(0xFFFF);
    w.u16(proc);
    w.u16(0);
    return w;
}

void ntextParam(ByteWriter& w, const std::string& name, const std::string& text)
{
    w.bVarchar(sqlserver::utf8ToUtf16Le(name));
    w.u8(0);
    w.u8(0xE7);
    w.u16(8000);
    w.bytes(std::string("\x04\x08\xD0\x00\x00", 5));
    const std::string u = sqlserver::utf8ToUtf16Le(text);
    w.u16(static_cast<uint16_t>(u.size()));
    w.bytes(u);
}

std::string sqlBatchMessage(const std::string& text)
{
    ByteWriter w;
    writeAllHeaders(w);
    w.bytes(sqlserver::utf8ToUtf16Le(text));
    return w.data();
}

RawClient::RawClient(int port, int timeoutMs, const char* from)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0) {
        timeval tv{timeoutMs / 1000, timeoutMs % 1000 * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
}

RawClient::~RawClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawClient::sendBytes(const std::string& bytes)
{
    size_t done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return m_fd >= 0;
}

bool RawClient::readMessage(std::string& payload)
{
    payload.clear();
    for (;;) {
        unsigned char h[8];
        size_t got = 0;
        while (got < 8) {
            const ssize_t n = ::recv(m_fd, h + got, 8 - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        const size_t length = size_t{h[2]} << 8 | h[3];
        if (length < 8)
            return false;
        std::string body(length - 8, '\0');
        got = 0;
        while (got < body.size()) {
            const ssize_t n = ::recv(m_fd, body.data() + got, body.size() - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        payload += body;
        if (h[1] & kStatusEom)
            return true;
    }
}

std::string RawClient::drain()
{
    std::string out;
    char buf[4096];
    ssize_t n;
    while (m_fd >= 0 && (n = ::recv(m_fd, buf, sizeof buf, 0)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

bool RawClient::login(const std::string& password, std::string* answer)
{
    std::string reply;
    if (!sendBytes(packetize(kPrelogin, preloginMessage(kEncryptNotSup), 4096, 0)) || !readMessage(reply))
        return false;
    if (!sendBytes(packetize(kLogin7, login7Message(kTds74, "sa", password, "master"), 4096, 0)) ||
        !readMessage(reply))
        return false;
    if (answer)
        *answer = reply;
    return reply.find(sqlserver::utf8ToUtf16Le("Microsoft SQL Server")) != std::string::npos &&
           reply.find(static_cast<char>(0xAA)) == std::string::npos;
}

} // namespace tds::test
