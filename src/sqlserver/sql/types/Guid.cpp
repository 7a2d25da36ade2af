#include "sqlserver/sql/types/Guid.h"

#include <cctype>
#include <string>

namespace sqlserver {

namespace {

constexpr size_t kGuidLength = 36;
// Where each of the 16 bytes' two digits stand in the text: the first three groups little-endian.
constexpr int kByteAt[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};

bool isDash(size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10;
}

} // namespace

bool canonicalGuid(std::string_view text, std::string& out)
{
    if (!text.empty() && text.front() == '{') {
        if (text.size() < kGuidLength + 2 || text[kGuidLength + 1] != '}')
            return false;
        text = text.substr(1);
    }
    if (text.size() < kGuidLength)
        return false;
    out.resize(kGuidLength);
    for (size_t i = 0; i < kGuidLength; ++i) {
        const char c = text[i];
        if (isDash(i) ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return true;
}

std::string guidFromBytes(std::string_view bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out(kGuidLength, '-');
    for (int i = 0; i < 16; ++i) {
        const auto b = static_cast<size_t>(i) < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
        out[kByteAt[i]] = kDigits[b >> 4];
        out[kByteAt[i] + 1] = kDigits[b & 15];
    }
    return out;
}

std::string guidBytes(std::string_view canonical)
{
    std::string out(16, '\0');
    for (int i = 0; i < 16; ++i)
        out[i] =
            static_cast<char>(hexValue(canonical[kByteAt[i]]) << 4 | hexValue(canonical[kByteAt[i] + 1]));
    return out;
}

} // namespace sqlserver
