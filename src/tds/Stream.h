// A connection's byte stream: the socket itself, or TLS over it once encryption is negotiated.
#pragma once

#include <cstddef>

namespace tds {

class Stream
{
public:
    virtual ~Stream() = default;
    // Reads exactly n bytes; false when the peer closed or the stream failed first.
    virtual bool readExact(char* out, size_t n) = 0;
    virtual bool writeAll(const char* data, size_t n) = 0;
    // True when a read would find bytes without waiting (decrypted bytes buffered, or the socket).
    virtual bool readable() = 0;
};

// The plain socket (not owned).
class SocketStream : public Stream
{
public:
    explicit SocketStream(int fd) : m_fd(fd) {}
    bool readExact(char* out, size_t n) override;
    bool writeAll(const char* data, size_t n) override;
    bool readable() override;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Waits up to timeoutMs for the socket to be readable; false on time-out.
bool waitReadable(int fd, int timeoutMs);

} // namespace tds
