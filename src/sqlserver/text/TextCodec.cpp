#include "sqlserver/text/TextCodec.h"

#include "sqlserver/text/Strings.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sqlserver {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes the character at i and steps over it; U+FFFD and one byte for a bad sequence.
char32_t nextUtf8(std::string_view s, size_t& i)
{
    const auto b = static_cast<uint8_t>(s[i]);
    int extra = 0;
    char32_t c = 0;
    if (b < 0x80) {
        ++i;
        return b;
    }
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    bool valid = i + static_cast<size_t>(extra) < s.size();
    for (int k = 1; valid && k <= extra; ++k) {
        const auto t = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
        if ((t & 0xC0) != 0x80)
            valid = false;
        else
            c = (c << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not text.
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (!valid || c < kMinimum[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++i;
        return kReplacement;
    }
    i += 1 + static_cast<size_t>(extra);
    return c;
}

// Calls put(unit) for each UTF-16 unit of the UTF-8 text.
template <typename Put> void eachUtf16Unit(std::string_view s, Put put)
{
    for (size_t i = 0; i < s.size();) {
        char32_t c = nextUtf8(s, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            put(static_cast<char16_t>(0xD800 | (c >> 10)));
            put(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
}

// UTF-8 of units 0..count-1 that unit(k) gives; false when a surrogate was unpaired.
template <typename Unit> bool utf8OfUnits(size_t count, Unit unit, std::string& out)
{
    bool valid = true;
    for (size_t k = 0; k < count; ++k) {
        char32_t c = unit(k);
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < count && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
            ++k;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            valid = false;
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return valid;
}

// An iconv conversion descriptor, closed with its owner.
class IconvHandle
{
public:
    IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (ok())
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// The handles of one direction not in use. A conversion borrows one (or opens one when none is free) and
// gives it back; the pool keeps a few and closes the rest, so the number of open handles follows the
// number of conversions running at once, not the number of threads that ever converted.
class HandlePool
{
public:
    HandlePool(const char* to, const char* from) : m_to(to), m_from(from) {}

    class Lease
    {
    public:
        Lease(HandlePool& pool, std::unique_ptr<IconvHandle> handle)
            : m_pool(pool), m_handle(std::move(handle))
        {}
        ~Lease() { m_pool.giveBack(std::move(m_handle)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        const IconvHandle& operator*() const { return *m_handle; }

    private:
        HandlePool& m_pool;
        std::unique_ptr<IconvHandle> m_handle;
    };

    Lease borrow()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                auto handle = std::move(m_free.back());
                m_free.pop_back();
                return Lease(*this, std::move(handle));
            }
        }
        return Lease(*this, std::make_unique<IconvHandle>(m_to, m_from));
    }

private:
    static constexpr size_t kKept = 8;

    void giveBack(std::unique_ptr<IconvHandle> handle)
    {
        if (!handle->ok())
            return;
        std::lock_guard lock(m_mutex);
        if (m_free.size() < kKept)
            m_free.push_back(std::move(handle));
    }

    const char* m_to;
    const char* m_from;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<IconvHandle>> m_free;
};

HandlePool& toGbk()
{
    static HandlePool pool("GBK", "UTF-8");
    return pool;
}

HandlePool& fromGbk()
{
    static HandlePool pool("UTF-8", "GBK");
    return pool;
}

size_t asciiPrefix(std::string_view s)
{
    size_t n = 0;
    while (n < s.size() && static_cast<uint8_t>(s[n]) < 0x80)
        ++n;
    return n;
}

// Converts with iconv; an unconvertible input character is replaced and skipped (skip tells how many
// input bytes it takes). False when anything was replaced.
template <typename Skip>
bool convert(HandlePool& pool, std::string_view in, std::string& out, std::string_view replacement, Skip skip)
{
    out.clear();
    const HandlePool::Lease handle = pool.borrow();
    if (!(*handle).ok()) {
        out.assign(in);
        return false;
    }
    const iconv_t cd = (*handle).get();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    bool clean = true;
    const char* src = in.data();
    size_t srcLeft = in.size();
    char buf[1024];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t r = iconv(cd, const_cast<char**>(&src), &srcLeft, &dst, &dstLeft);
        out.append(buf, sizeof buf - dstLeft);
        if (r == static_cast<size_t>(-1) && dstLeft == sizeof buf && srcLeft > 0) {
            clean = false;
            out.append(replacement);
            const size_t n = std::min(skip(std::string_view(src, srcLeft)), srcLeft);
            src += n;
            srcLeft -= n;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        // otherwise some output came before the bad byte or a full buffer: the next round goes on
    }
    return clean;
}

// The characters of GBK's two-byte codes (lead 0x81-0xFE, trail 0x40-0xFE), read from iconv once; 0
// where iconv takes no such pair.
class GbkPairs
{
public:
    GbkPairs() : m_chars(kLeads * kTrails, 0)
    {
        IconvHandle cd("UTF-16LE", "GBK");
        if (!cd.ok())
            return;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                char out[8];
                char* src = in;
                char* dst = out;
                size_t srcLeft = 2, dstLeft = sizeof out;
                iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
                    srcLeft == 0 && sizeof out - dstLeft == 2)
                    m_chars[index(lead, trail)] = static_cast<char16_t>(static_cast<uint8_t>(out[0]) |
                                                                        static_cast<uint8_t>(out[1]) << 8);
            }
    }

    // The character of the pair, or 0.
    char16_t at(uint8_t lead, uint8_t trail) const
    {
        return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE ? m_chars[index(lead, trail)]
                                                                              : 0;
    }

private:
    static constexpr size_t kLeads = 0xFE - 0x81 + 1;
    static constexpr size_t kTrails = 0xFE - 0x40 + 1;
    static size_t index(unsigned lead, unsigned trail) { return (lead - 0x81) * kTrails + (trail - 0x40); }
    std::vector<char16_t> m_chars;
};

// GBK text of ASCII and two-byte codes decoded by table, without iconv; false (out undefined) at the first
// byte that is neither, which the caller leaves to iconv.
bool gbkPairsToUtf8(std::string_view gbk, std::string& out)
{
    static const GbkPairs pairs;
    out.clear();
    out.reserve(gbk.size() * 3 / 2);
    for (size_t i = 0; i < gbk.size();) {
        const auto b = static_cast<uint8_t>(gbk[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        const char16_t c = i + 1 < gbk.size() ? pairs.at(b, static_cast<uint8_t>(gbk[i + 1])) : 0;
        if (c == 0)
            return false;
        appendUtf8(out, c);
        i += 2;
    }
    return true;
}

size_t utf8CharLength(std::string_view rest)
{
    size_t i = 0;
    nextUtf8(rest, i);
    return i;
}

} // namespace

std::u16string utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    eachUtf16Unit(utf8, [&](char16_t u) { out += u; });
    return out;
}

bool utf16ToUtf8(std::u16string_view utf16, std::string& utf8)
{
    utf8.clear();
    utf8.reserve(utf16.size() * 3 / 2);
    return utf8OfUnits(
        utf16.size(), [&](size_t k) { return static_cast<char32_t>(utf16[k]); }, utf8);
}

std::string utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    utf16ToUtf8(utf16, out);
    return out;
}

std::string utf8ToUtf16Le(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() * 2);
    eachUtf16Unit(utf8, [&](char16_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    });
    return out;
}

bool utf16LeToUtf8(std::string_view bytes, std::string& utf8)
{
    utf8.clear();
    utf8.reserve(bytes.size());
    const auto unit = [&](size_t k) {
        return static_cast<char32_t>(static_cast<uint8_t>(bytes[2 * k]) |
                                     static_cast<uint8_t>(bytes[2 * k + 1]) << 8);
    };
    const bool valid = utf8OfUnits(bytes.size() / 2, unit, utf8);
    return valid && bytes.size() % 2 == 0;
}

std::string utf16LeToUtf8(std::string_view bytes)
{
    std::string out;
    utf16LeToUtf8(bytes, out);
    return out;
}

bool utf8ToGbk(std::string_view utf8, std::string& gbk)
{
    if (asciiPrefix(utf8) == utf8.size()) { // ASCII is the same in GBK
        gbk.assign(utf8);
        return true;
    }
    return convert(toGbk(), utf8, gbk, "?", utf8CharLength);
}

bool gbkToUtf8(std::string_view gbk, std::string& utf8)
{
    if (asciiPrefix(gbk) == gbk.size()) {
        utf8.assign(gbk);
        return true;
    }
    if (gbkPairsToUtf8(gbk, utf8))
        return true;
    return convert(fromGbk(), gbk, utf8, "\xEF\xBF\xBD", [](std::string_view) { return size_t{1}; });
}

size_t gbkByteLength(std::string_view utf8)
{
    const size_t ascii = asciiPrefix(utf8);
    if (ascii == utf8.size())
        return ascii;
    // ASCII and the unified ideographs U+4E00 to U+9FA5 (one and two bytes in GBK, which holds all of
    // them) are counted without converting: the texts of the product's tables are mostly these.
    size_t length = ascii, i = ascii;
    while (i < utf8.size()) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        if (c < 0x80) {
            ++length;
            ++i;
            continue;
        }
        if ((c & 0xF0) != 0xE0 || i + 2 >= utf8.size())
            break;
        const auto c1 = static_cast<uint8_t>(utf8[i + 1]), c2 = static_cast<uint8_t>(utf8[i + 2]);
        const unsigned point = (c & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (c2 & 0x3Fu);
        if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80 || point < 0x4E00 || point > 0x9FA5)
            break;
        length += 2;
        i += 3;
    }
    if (i == utf8.size())
        return length;
    std::string gbk;
    utf8ToGbk(utf8.substr(ascii), gbk);
    return ascii + gbk.size();
}

size_t gbkPrefix(std::string_view utf8, size_t maxBytes)
{
    size_t bytes = 0, i = 0;
    while (i < utf8.size()) {
        const size_t n = std::max<size_t>(1, utf8CharLength(utf8.substr(i)));
        const size_t width = static_cast<uint8_t>(utf8[i]) < 0x80 ? 1 : gbkByteLength(utf8.substr(i, n));
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        i += n;
    }
    return i;
}

size_t utf16Prefix(std::string_view utf8, size_t maxUnits)
{
    size_t units = 0, i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        const size_t width = c >= 0xF0 ? 2 : 1;
        if (units + width > maxUnits)
            break;
        units += width;
        ++i;
        while (i < utf8.size() && (static_cast<uint8_t>(utf8[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

std::string fitText(std::string_view utf8, size_t n, bool national, bool fixed)
{
    std::string out(utf8.substr(0, national ? utf16Prefix(utf8, n) : gbkPrefix(utf8, n)));
    if (fixed) {
        const size_t have = national ? utf16Length(out) : gbkByteLength(out);
        if (have < n)
            out.append(n - have, ' ');
    }
    return out;
}

bool gbkCanHold(std::string_view utf8)
{
    std::string gbk;
    return utf8ToGbk(utf8, gbk);
}

} // namespace sqlserver
