#include "sqlserver/sql/types/GuidCollation.h"

#include <sqlite3.h>

#include <cctype>
#include <string>

namespace sqlserver {

namespace {

// Where the two digits of the bytes stand in the text, in the order SQL Server compares the bytes.
constexpr int kOrderAt[16] = {24, 26, 28, 30, 32, 34, 19, 21, 16, 14, 11, 9, 6, 4, 2, 0};

// The 36 characters of a GUID's text (braces dropped), or an empty view for a text that is none.
std::string_view guidText(std::string_view s)
{
    if (!s.empty() && s.front() == '{')
        s = s.substr(1);
    if (s.size() < 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return {};
    return s.substr(0, 36);
}

int upper(char c)
{
    return std::toupper(static_cast<unsigned char>(c));
}

int collate(void*, int n1, const void* p1, int n2, const void* p2)
{
    return compareGuids(std::string_view(static_cast<const char*>(p1), size_t(n1)),
                        std::string_view(static_cast<const char*>(p2), size_t(n2)));
}

} // namespace

int compareGuids(std::string_view a, std::string_view b)
{
    const std::string_view x = guidText(a), y = guidText(b);
    if (!x.empty() && !y.empty()) {
        for (const int at : kOrderAt)
            for (int k = 0; k < 2; ++k) {
                const int c = upper(x[size_t(at + k)]), d = upper(y[size_t(at + k)]);
                if (c != d)
                    return c < d ? -1 : 1;
            }
        return 0;
    }
    if (!x.empty() || !y.empty())
        return x.empty() ? 1 : -1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (const int c = upper(a[i]), d = upper(b[i]); c != d)
            return c < d ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void registerGuidCollation(sqlite3* db)
{
    sqlite3_create_collation_v2(db, kGuidCollation, SQLITE_UTF8, nullptr, collate, nullptr);
}

} // namespace sqlserver
