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
    // True when a read would find bytes without waiting (buffered here, or in the socket).
    virtual bool readable() = 0;
    // True when bytes wait in this process (no look at the socket).
    virtual bool buffered() const = 0;
};

// The plain socket (not owned), read through a buffer: a request usually arrives in one read.
class SocketStream : public Stream
{
public:
    explicit SocketStream(int fd) : m_fd(fd) {}
    bool readExact(char* out, size_t n) override;
    bool writeAll(const char* data, size_t n) override;
    bool readable() override;
    bool buffered() const override { return m_pos < m_len; }
    // What is buffered or arrives with one read (waiting for at least one byte); 0 when the peer closed.
    size_t readSome(char* out, size_t max);
    int fd() const { return m_fd; }

private:
    bool fill(); // one read into the empty buffer; false when the peer closed or failed
    int m_fd;
    char m_buffer[16384];
    size_t m_pos = 0;
    size_t m_len = 0;
};

// Waits up to timeoutMs for the socket to be readable; false on time-out.
bool waitReadable(int fd, int timeoutMs);

} // namespace tds
