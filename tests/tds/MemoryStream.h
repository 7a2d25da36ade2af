#pragma once

#include "tds/Stream.h"

#include <cstring>
#include <string>

namespace tds::test {

// A client's bytes from memory; what is written to it is kept in m_out.
class MemoryStream : public Stream
{
public:
    explicit MemoryStream(std::string in) : m_in(std::move(in)) {}
    bool readExact(char* out, size_t n) override
    {
        if (m_in.size() - m_pos < n)
            return false;
        std::memcpy(out, m_in.data() + m_pos, n);
        m_pos += n;
        return true;
    }
    bool writeAll(const char* data, size_t n) override
    {
        m_out.append(data, n);
        return true;
    }
    bool readable() override { return m_pos < m_in.size(); }
    bool buffered() const override { return m_pos < m_in.size(); }
    std::string m_out;

private:
    std::string m_in;
    size_t m_pos = 0;
};

} // namespace tds::test
