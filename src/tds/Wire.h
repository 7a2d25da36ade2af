// Little-endian reading and writing of the fields TDS messages are made of: integers, UCS-2 texts with
// one- or two-byte lengths. The reader never reads past its end: a short message sets its failure flag
// and gives zeros from then on, so parsers check once at the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tds {

class ByteWriter
{
public:
    std::string& data() { return m_data; }
    const std::string& data() const { return m_data; }
    size_t size() const { return m_data.size(); }

    void u8(uint8_t v) { m_data.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
    void u16be(uint16_t v)
    {
        u8(static_cast<uint8_t>(v >> 8));
        u8(static_cast<uint8_t>(v));
    }
    void u32be(uint32_t v)
    {
        u16be(static_cast<uint16_t>(v >> 16));
        u16be(static_cast<uint16_t>(v));
    }
    void bytes(std::string_view b) { m_data.append(b); }
    // UCS-2 text (UTF-16LE bytes already) with its length in characters as one byte / two bytes.
    void bVarchar(std::string_view ucs2)
    {
        u8(static_cast<uint8_t>(ucs2.size() / 2));
        bytes(ucs2);
    }
    void usVarchar(std::string_view ucs2)
    {
        u16(static_cast<uint16_t>(ucs2.size() / 2));
        bytes(ucs2);
    }
    // Overwrites two bytes at pos (a length written once the rest is known).
    void patchU16(size_t pos, uint16_t v)
    {
        m_data[pos] = static_cast<char>(v & 0xFF);
        m_data[pos + 1] = static_cast<char>(v >> 8);
    }

private:
    void le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    std::string m_data;
};

class ByteReader
{
public:
    explicit ByteReader(std::string_view data) : m_data(data) {}

    bool failed() const { return m_failed; }
    size_t pos() const { return m_pos; }
    size_t remaining() const { return m_failed ? 0 : m_data.size() - m_pos; }
    bool atEnd() const { return remaining() == 0; }
    void fail() { m_failed = true; }

    uint8_t u8() { return static_cast<uint8_t>(le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    uint64_t u64() { return le(8); }
    uint16_t u16be()
    {
        const uint16_t hi = u8();
        return static_cast<uint16_t>(hi << 8 | u8());
    }
    // n bytes, or empty text (and failure) when fewer are left.
    std::string_view bytes(size_t n)
    {
        if (!take(n))
            return {};
        return m_data.substr(m_pos - n, n);
    }
    void skip(size_t n) { take(n); }
    // UCS-2 texts with a one- or two-byte count of characters.
    std::string_view bVarchar() { return bytes(size_t{u8()} * 2); }
    std::string_view usVarchar() { return bytes(size_t{u16()} * 2); }

private:
    bool take(size_t n)
    {
        if (m_failed || n > m_data.size() - m_pos) {
            m_failed = true;
            return false;
        }
        m_pos += n;
        return true;
    }
    uint64_t le(int n)
    {
        if (!take(static_cast<size_t>(n)))
            return 0;
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t{static_cast<unsigned char>(m_data[m_pos - n + i])} << (8 * i);
        return v;
    }

    std::string_view m_data;
    size_t m_pos = 0;
    bool m_failed = false;
};

} // namespace tds
