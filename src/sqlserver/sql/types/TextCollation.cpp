#include "sqlserver/sql/types/TextCollation.h"

#include "sqlserver/text/TextCodec.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace sqlserver {

namespace {

// The GBK code of each character of the Basic Multilingual Plane, 0 where GBK has none; made once.
const std::array<uint16_t, 0x10000>& gbkCodes()
{
    static const std::unique_ptr<std::array<uint16_t, 0x10000>> codes = [] {
        auto table = std::make_unique<std::array<uint16_t, 0x10000>>();
        table->fill(0);
        std::string gbk;
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const std::string utf8 = c < 0x800
                                         ? std::string{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))}
                                         : std::string{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                                                       char(0x80 | (c & 0x3F))};
            gbk.clear();
            if (utf8ToGbk(utf8, gbk) && !gbk.empty())
                (*table)[c] =
                    gbk.size() == 1 ? uint8_t(gbk[0]) : uint16_t(uint8_t(gbk[0]) << 8 | uint8_t(gbk[1]));
        }
        return table;
    }();
    return *codes;
}

// The character that starts at s (UTF-8; a broken byte stands for itself).
char32_t decode(const unsigned char* s, size_t n)
{
    const unsigned char c = s[0];
    const size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (len == 1 || len > n)
        return c;
    char32_t cp = c & (0x7F >> len);
    for (size_t i = 1; i < len; ++i)
        cp = cp << 6 | (s[i] & 0x3F);
    return cp;
}

// Where a character sorts: ASCII (letters in lower case) first, then by GBK code, then the rest.
uint64_t sortKey(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    const uint16_t gbk = c < 0x10000 ? gbkCodes()[c] : 0;
    return gbk ? uint64_t(gbk) << 32 | c : uint64_t(0x10000) << 32 | c;
}

int collate(void*, int n1, const void* p1, int n2, const void* p2)
{
    return compareTexts({static_cast<const char*>(p1), size_t(n1)},
                        {static_cast<const char*>(p2), size_t(n2)});
}

} // namespace

int compareTexts(std::string_view x, std::string_view y)
{
    const auto* a = reinterpret_cast<const unsigned char*>(x.data());
    const auto* b = reinterpret_cast<const unsigned char*>(y.data());
    size_t n1 = x.size(), n2 = y.size();
    while (n1 > 0 && a[n1 - 1] == ' ')
        --n1;
    while (n2 > 0 && b[n2 - 1] == ' ')
        --n2;
    const size_t n = n1 < n2 ? n1 : n2;
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        if (a[i] < 0x80 && b[i] < 0x80) {
            const int p = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
            const int q = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i];
            if (p != q)
                return p - q;
            continue;
        }
        // The texts differ within a character that is not ASCII: the two characters decide. Both start
        // at the same place, the bytes before being the same.
        size_t s = i;
        while (s > 0 && (a[s] & 0xC0) == 0x80)
            --s;
        const uint64_t ka = sortKey(decode(a + s, n1 - s)), kb = sortKey(decode(b + s, n2 - s));
        if (ka != kb)
            return ka < kb ? -1 : 1;
        return a[i] < b[i] ? -1 : 1; // broken UTF-8 read as the same character: by its bytes
    }
    return n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
}

void registerTextCollation(sqlite3* db)
{
    sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, collate, nullptr);
}

} // namespace sqlserver
