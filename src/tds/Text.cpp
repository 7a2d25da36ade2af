/*
 * Converts text between UTF-8, UTF-16LE and GBK. The UTF-8 and UTF-16 conversions are hand-coded:
 * nextUtf8 decodes, and putUtf8 and putUnit encode. GBK goes through iconv, with one thread_local
 * descriptor per direction in each thread. convert drives iconv and replaces and skips each byte
 * run it cannot convert. Input that is all ASCII is copied without iconv. The bool results are
 * false when anything was replaced.
 */
#include "tds/Text.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>

namespace tds {

namespace {

// Writes cp as 1 to 4 bytes chosen by its range; for example 0xE9 gives 0xC0|(0xE9>>6)=0xC3 and
// 0x80|(0xE9&0x3F)=0xA9.
void putUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One 16-bit unit, low byte first (little-endian).
void putUnit(std::string& out, uint32_t u)
{
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
}

// Decodes one UTF-8 character at i; 0xFFFD and one byte for a bad sequence.
uint32_t nextUtf8(std::string_view s, size_t& i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    int n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
        ++i;
        return c;
    }
    if ((c & 0xE0) == 0xC0) {
        n = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The n continuation bytes sit at i+1..i+n, so i+n must be below the size; a truncated
    // sequence at the end consumes only its lead byte.
    if (i + static_cast<size_t>(n) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= n; ++k) {
        // Only the lead byte is consumed. The offending byte is looked at again on the next call,
        // so every bad byte yields its own 0xFFFD.
        if ((b(i + static_cast<size_t>(k)) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = cp << 6 | (b(i + static_cast<size_t>(k)) & 0x3F);
    }
    static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below the 2-byte minimum 0x80), values past
    // U+10FFFF and surrogate code points.
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<size_t>(n) + 1;
    return cp;
}

// Holds one iconv descriptor and closes it on destruction, unless iconv_open failed and returned
// (iconv_t)-1.
struct Converter
{
    iconv_t cd;
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
};

// Converts with iconv; an unconvertible input character is replaced and skipped (skip tells how many
// input bytes it takes). False when anything was replaced.
template <typename Skip>
bool convert(iconv_t cd, std::string_view in, std::string& out, std::string_view replacement, Skip skip)
{
    out.clear();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out.assign(in);
        return false;
    }
    // Resets the shift state, because a thread_local descriptor is reused across calls.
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
        // Treated as bad input only when this round wrote nothing and input remains; if output
        // came first, the next round stops at the same byte with an empty buffer and lands here.
        if (r == static_cast<size_t>(-1) && dstLeft == sizeof buf && srcLeft > 0) {
            clean = false;
            out.append(replacement);
            // Capping at srcLeft keeps src inside the input; both skip functions return at least
            // 1, so the loop always advances.
            const size_t n = std::min(skip(std::string_view(src, srcLeft)), srcLeft);
            src += n;
            srcLeft -= n;
        }
        // otherwise some output came before the bad byte or a full buffer: the next round goes on
    }
    return clean;
}

} // namespace

// ASCII takes the fast path. Code points above 0xFFFF become a surrogate pair: U+1F600 gives
// 0xF600, whose >>10 part 0x3D makes 0xD83D and whose low 10 bits 0x200 make 0xDE00.
std::string utf8ToUcs2(std::string_view s)
{
    std::string out;
    out.reserve(s.size() * 2);
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            out += '\0';
            ++i;
            continue;
        }
        const uint32_t cp = nextUtf8(s, i);
        if (cp >= 0x10000) {
            putUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
            putUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            putUnit(out, cp);
        }
    }
    return out;
}

bool ucs2ToUtf8(std::string_view s, std::string& out)
{
    out.clear();
    out.reserve(s.size());
    // With an odd length the trailing byte is dropped and the result is false.
    bool valid = s.size() % 2 == 0;
    const size_t units = s.size() / 2;
    const auto unit = [&](size_t k) {
        return static_cast<uint32_t>(static_cast<unsigned char>(s[2 * k])) |
               static_cast<uint32_t>(static_cast<unsigned char>(s[2 * k + 1])) << 8;
    };
    for (size_t k = 0; k < units; ++k) {
        const uint32_t u = unit(k);
        // A high surrogate followed by a low one combines into one code point, and k skips the low
        // unit.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            putUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            valid = false;
            putUtf8(out, 0xFFFD);
        } else {
            putUtf8(out, u);
        }
    }
    return valid;
}

std::string ucs2ToUtf8(std::string_view s)
{
    std::string out;
    ucs2ToUtf8(s, out);
    return out;
}

// If any byte is non-ASCII, the whole string goes to iconv, not only the rest; empty input returns
// true with empty output.
bool utf8ToGbk(std::string_view utf8, std::string& gbk)
{
    size_t ascii = 0;
    while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80)
        ++ascii;
    if (ascii == utf8.size()) {
        gbk.assign(utf8);
        return true;
    }
    // If iconv_open failed, convert copies the input unchanged and returns false.
    thread_local Converter c("GBK", "UTF-8");
    // Skips a whole bad UTF-8 character, so each yields one "?".
    return convert(c.cd, utf8, gbk, "?", [](std::string_view rest) {
        size_t i = 0;
        nextUtf8(rest, i);
        return i;
    });
}

bool gbkToUtf8(std::string_view gbk, std::string& utf8)
{
    size_t ascii = 0;
    while (ascii < gbk.size() && static_cast<unsigned char>(gbk[ascii]) < 0x80)
        ++ascii;
    if (ascii == gbk.size()) {
        utf8.assign(gbk);
        return true;
    }
    thread_local Converter c("UTF-8", "GBK");
    // An unconvertible GBK byte is skipped one byte at a time, each replaced separately.
    return convert(c.cd, gbk, utf8, "\xEF\xBF\xBD", [](std::string_view) { return size_t{1}; });
}

} // namespace tds
