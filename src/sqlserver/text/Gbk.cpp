#include "sqlserver/text/Gbk.h"

#include <iconv.h>

namespace sqlserver {

size_t gbkByteLength(std::string_view s)
{
    // ASCII is one byte in both encodings; only text beyond it needs the converter.
    size_t ascii = 0;
    while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80)
        ++ascii;
    if (ascii == s.size())
        return ascii;
    thread_local iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return s.size();
    size_t total = ascii;
    const char* in = s.data() + ascii;
    size_t inLeft = s.size() - ascii;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[256];
    while (inLeft > 0) {
        char* out = buf;
        size_t outLeft = sizeof buf;
        const size_t r = iconv(cd, const_cast<char**>(&in), &inLeft, &out, &outLeft);
        total += sizeof buf - outLeft;
        if (r == static_cast<size_t>(-1) && outLeft == sizeof buf && inLeft > 0) {
            // Not convertible (or broken UTF-8): count one byte and skip the whole character.
            ++total;
            do {
                ++in;
                --inLeft;
            } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        }
    }
    return total;
}

bool gbkCanHold(std::string_view s)
{
    thread_local iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const char* in = s.data();
    size_t inLeft = s.size();
    char buf[256];
    while (inLeft > 0) {
        char* out = buf;
        size_t outLeft = sizeof buf;
        if (iconv(cd, const_cast<char**>(&in), &inLeft, &out, &outLeft) == static_cast<size_t>(-1) &&
            outLeft == sizeof buf)
            return false;
    }
    return true;
}

} // namespace sqlserver
