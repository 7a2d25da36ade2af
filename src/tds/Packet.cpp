#include "tds/Packet.h"

#include "tds/Stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tds {

bool SocketStream::fill()
{
    for (;;) {
        const ssize_t r = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        m_pos = 0;
        m_len = static_cast<size_t>(r);
        return true;
    }
}

bool SocketStream::readExact(char* out, size_t n)
{
    while (n > 0) {
        if (m_pos == m_len && !fill())
            return false;
        const size_t k = std::min(n, m_len - m_pos);
        std::memcpy(out, m_buffer + m_pos, k);
        m_pos += k;
        out += k;
        n -= k;
    }
    return true;
}

size_t SocketStream::readSome(char* out, size_t max)
{
    if (m_pos == m_len && !fill())
        return 0;
    const size_t k = std::min(max, m_len - m_pos);
    std::memcpy(out, m_buffer + m_pos, k);
    m_pos += k;
    return k;
}

bool SocketStream::writeAll(const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::send(m_fd, data, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        data += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool SocketStream::readable()
{
    return buffered() || waitReadable(m_fd, 0);
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

ReadResult readMessage(Stream& stream, Message& out, size_t maxMessage)
{
    out = Message{};
    bool first = true;
    for (;;) {
        unsigned char h[kHeaderSize];
        if (!stream.readExact(reinterpret_cast<char*>(h), kHeaderSize))
            return ReadResult::Closed;
        const size_t length = size_t{h[2]} << 8 | h[3];
        if (length < kHeaderSize)
            return ReadResult::Invalid;
        if (first) {
            out.type = h[0];
            out.status = h[1];
        } else if (h[0] != out.type && h[0] != kAttention) {
            return ReadResult::Invalid;
        }
        const size_t body = length - kHeaderSize;
        if (out.payload.size() + body > maxMessage)
            return ReadResult::TooLarge;
        const size_t at = out.payload.size();
        out.payload.resize(at + body);
        if (body > 0 && !stream.readExact(out.payload.data() + at, body))
            return ReadResult::Closed;
        if (!first && h[0] == kAttention) {
            // An attention in the middle of a message: the message is given up.
            out = Message{};
            out.type = kAttention;
            out.status = h[1];
            return ReadResult::Ok;
        }
        first = false;
        if (h[1] & kStatusIgnore) {
            out.payload.clear();
            if (h[1] & kStatusEom) {
                first = true;
                continue;
            }
        }
        if (h[1] & kStatusEom)
            return ReadResult::Ok;
    }
}

std::string packetize(uint8_t type, std::string_view payload, size_t packetSize, uint16_t spid)
{
    uint8_t number = 1;
    return packetize(type, payload, packetSize, spid, number, true);
}

std::string packetize(uint8_t type, std::string_view payload, size_t packetSize, uint16_t spid,
                      uint8_t& number, bool lastPart)
{
    const size_t room = std::max(packetSize, kMinPacketSize) - kHeaderSize;
    std::string out;
    out.reserve(payload.size() + (payload.size() / room + 1) * kHeaderSize);
    size_t pos = 0;
    do {
        const size_t n = std::min(room, payload.size() - pos);
        const bool last = lastPart && pos + n == payload.size();
        const size_t length = n + kHeaderSize;
        out += static_cast<char>(type);
        out += static_cast<char>(last ? kStatusEom : 0);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(spid >> 8);
        out += static_cast<char>(spid & 0xFF);
        out += static_cast<char>(number++);
        out += '\0';
        out.append(payload.substr(pos, n));
        pos += n;
    } while (pos < payload.size());
    return out;
}

} // namespace tds
