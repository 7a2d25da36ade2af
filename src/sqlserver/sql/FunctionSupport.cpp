#include "sqlserver/sql/FunctionSupport.h"

#include "sqlserver/sql/types/DateText.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace sqlserver {

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

size_t utf8Length(std::string_view v, size_t i)
{
    size_t n = 1;
    while (i + n < v.size() && (static_cast<unsigned char>(v[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// Matches one pattern element (not "%") at p[pi] against v[vi]; on success gives the lengths used.
bool matchOne(std::string_view v, size_t vi, std::string_view p, size_t pi, char esc, size_t& patternLength,
              size_t& valueLength)
{
    if (vi >= v.size())
        return false;
    const char c = p[pi];
    if (esc && c == esc && pi + 1 < p.size()) {
        patternLength = 2;
        valueLength = 1;
        return lowerAscii(v[vi]) == lowerAscii(p[pi + 1]);
    }
    if (c == '_') {
        patternLength = 1;
        valueLength = utf8Length(v, vi);
        return true;
    }
    if (c == '[') {
        const size_t close = p.find(']', pi + 1);
        if (close != std::string_view::npos) {
            std::string_view set = p.substr(pi + 1, close - pi - 1);
            const bool negate = !set.empty() && set[0] == '^';
            if (negate)
                set.remove_prefix(1);
            const char ch = lowerAscii(v[vi]);
            bool in = false;
            for (size_t k = 0; k < set.size(); ++k) {
                if (k + 2 < set.size() && set[k + 1] == '-') {
                    in = in || (ch >= lowerAscii(set[k]) && ch <= lowerAscii(set[k + 2]));
                    k += 2;
                } else {
                    in = in || ch == lowerAscii(set[k]);
                }
            }
            patternLength = close - pi + 1;
            valueLength = utf8Length(v, vi);
            return in != negate;
        }
    }
    patternLength = 1;
    valueLength = 1;
    return lowerAscii(v[vi]) == lowerAscii(c);
}

} // namespace

DateKind dateKindOf(std::string_view kind)
{
    DateKind k;
    const size_t open = kind.find('(');
    const std::string_view base = kind.substr(0, open);
    if (open != std::string_view::npos && open + 1 < kind.size() && kind[open + 1] >= '0' &&
        kind[open + 1] <= '7')
        k.digits = kind[open + 1] - '0';
    if (base == "date")
        k.base = DateKind::Date;
    else if (base == "smalldatetime")
        k.base = DateKind::SmallDateTime;
    else if (base == "datetime2")
        k.base = DateKind::DateTime2;
    else if (base == "time")
        k.base = DateKind::Time;
    else if (base == "datetimeoffset")
        k.base = DateKind::DateTimeOffset;
    else
        k.base = DateKind::DateTime;
    return k;
}

namespace {

// Whether the text is the type's own form already (as stored values and most conversions are): a
// datetime "yyyy-mm-dd hh:mm:ss.mmm" on the 1/300 s grid, or a date "yyyy-mm-dd", valid in the calendar.
bool alreadyCanonical(std::string_view t, const DateKind& kind)
{
    const bool dateTime = kind.base == DateKind::DateTime && t.size() == 23;
    if (!dateTime && !(kind.base == DateKind::Date && t.size() == 10))
        return false;
    static const char shape[] = "dddd-dd-dd dd:dd:dd.ddd";
    for (size_t i = 0; i < t.size(); ++i)
        if (shape[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != shape[i])
            return false;
    auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = 0; i < n; ++i)
            v = v * 10 + (t[at + i] - '0');
        return v;
    };
    const int y = num(0, 4), mo = num(5, 2), d = num(8, 2);
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || (mo == 2 && d == 29 && !leap) || y < 1)
        return false;
    if (!dateTime)
        return true;
    const char last = t[22];
    return y >= 1753 && num(11, 2) < 24 && num(14, 2) < 60 && num(17, 2) < 60 &&
           (last == '0' || last == '3' || last == '7');
}

} // namespace

bool canonicalDateTime(std::string_view text, std::string_view kindName, std::string& out,
                       std::optional<SqlError>& error)
{
    const DateKind kind = dateKindOf(kindName);
    if (alreadyCanonical(text, kind)) {
        out.assign(text);
        return true;
    }
    std::string s(text);
    if (std::string iso; usDateToIso(text, iso))
        s = iso;
    size_t lead = 0;
    while (lead < s.size() && s[lead] == ' ')
        ++lead;
    int y = 1900, mo = 1, d = 1, h = 0, mi = 0, sec = 0;
    long long f7 = 0; // fraction of the second in 100 ns
    int offset = 0;   // minutes east of UTC
    char sep1 = 0, sep2 = 0;
    int consumed = 0;
    const char* p = s.c_str() + lead;
    bool ok = std::sscanf(p, "%4d%c%2d%c%2d%n", &y, &sep1, &mo, &sep2, &d, &consumed) == 5 && sep1 == sep2 &&
              (sep1 == '-' || sep1 == '/' || sep1 == '.');
    if (!ok)
        ok = s.size() - lead >= 8 && std::sscanf(p, "%4d%2d%2d%n", &y, &mo, &d, &consumed) == 3 &&
             consumed == 8;
    if (!ok) {
        // a time alone is on 1900-01-01
        int hh = 0, mm = 0;
        if (std::sscanf(p, "%2d:%2d", &hh, &mm) == 2) {
            y = 1900, mo = 1, d = 1, consumed = 0;
            ok = true;
        }
    }
    if (ok) {
        const char* rest = p + consumed;
        while (*rest == ' ' || (consumed > 0 && *rest == 'T'))
            ++rest;
        if (*rest && *rest != '+' && *rest != '-' && *rest != 'Z') {
            int used = 0;
            const int n = std::sscanf(rest, "%2d:%2d%n:%2d%n", &h, &mi, &used, &sec, &used);
            ok = n >= 2;
            rest += ok ? used : 0;
            if (ok && *rest == '.') {
                int digits = 0;
                for (++rest; *rest >= '0' && *rest <= '9'; ++rest, ++digits)
                    if (digits < 7)
                        f7 = f7 * 10 + (*rest - '0');
                ok = digits > 0 && digits <= 7;
                for (; digits < 7; ++digits)
                    f7 *= 10;
            }
            if (ok) {
                // "10:30PM", "10:30:00.5 am"
                while (*rest == ' ')
                    ++rest;
                if ((rest[0] == 'A' || rest[0] == 'a' || rest[0] == 'P' || rest[0] == 'p') &&
                    (rest[1] == 'M' || rest[1] == 'm')) {
                    ok = h >= 1 && h <= 12;
                    h = h % 12 + (rest[0] == 'P' || rest[0] == 'p' ? 12 : 0);
                    rest += 2;
                }
            }
        }
        while (ok && *rest == ' ')
            ++rest;
        if (ok && (*rest == '+' || *rest == '-')) {
            int oh = 0, om = 0, used = 0;
            ok = std::sscanf(rest + 1, "%2d:%2d%n", &oh, &om, &used) == 2 && oh <= 14 && om < 60;
            offset = (*rest == '-' ? -1 : 1) * (oh * 60 + om);
            rest += 1 + used;
        } else if (ok && *rest == 'Z') {
            ++rest;
        }
        for (; ok && *rest; ++rest)
            ok = *rest == ' ';
    }
    const SqlError conversion(errors::kDateTimeConversion,
                              "Conversion failed when converting date and/or time from character string.");
    if (!ok) {
        error = conversion;
        return false;
    }
    // Rounded to the type's precision, which may carry into the next second, minute, day...
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    auto leap = [](int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; };
    auto validDate = [&] {
        return mo >= 1 && mo <= 12 && d >= 1 && d <= days[mo - 1] && (mo != 2 || d <= 28 || leap(y));
    };
    ok = validDate() && h >= 0 && h < 24 && mi >= 0 && mi < 60 && sec >= 0 && sec < 60;
    if (ok) {
        int secondOfDay = (h * 60 + mi) * 60 + sec;
        switch (kind.base) {
        case DateKind::DateTime: {
            // 1/300 of a second: .001 -> .000, .002 -> .003, .005 -> .007, .999 -> the next second
            const long long ticks = (f7 * 300 * 2 + 10000000) / 20000000;
            const long long ms = (ticks * 10 + 1) / 3;
            secondOfDay += ms >= 1000;
            f7 = ms >= 1000 ? 0 : ms * 10000;
            break;
        }
        case DateKind::SmallDateTime:
            // 29.998 seconds or less round down, 29.999 or more up
            secondOfDay += (sec * 1000 + f7 / 10000 >= 29999 ? 60 : 0) - sec;
            f7 = 0;
            break;
        case DateKind::Date:
            secondOfDay = 0, f7 = 0;
            break;
        default: {
            long long unit = 1;
            for (int i = kind.digits; i < 7; ++i)
                unit *= 10;
            f7 = (f7 + unit / 2) / unit * unit;
            secondOfDay += f7 >= 10000000;
            f7 %= 10000000;
            break;
        }
        }
        const bool nextDay = secondOfDay >= 86400;
        secondOfDay %= 86400;
        h = secondOfDay / 3600, mi = secondOfDay / 60 % 60, sec = secondOfDay % 60;
        if (nextDay && kind.base != DateKind::Time && ++d > days[mo - 1] - (mo == 2 && !leap(y))) {
            d = 1;
            if (++mo > 12)
                mo = 1, ++y;
        }
    }
    const int minYear = kind.base == DateKind::DateTime        ? 1753
                        : kind.base == DateKind::SmallDateTime ? 1900
                                                               : 1;
    ok = ok && y >= minYear && y <= 9999;
    if (ok && kind.base == DateKind::SmallDateTime)
        ok = y < 2079 || (y == 2079 && (mo < 6 || (mo == 6 && d <= 6)));
    if (!ok) {
        error = kind.base == DateKind::DateTime || kind.base == DateKind::SmallDateTime
                    ? SqlError(errors::kDateTimeRange,
                               std::string("The conversion of a varchar data type to a ") +
                                   (kind.base == DateKind::SmallDateTime ? "smalldatetime" : "datetime") +
                                   " data type resulted in an out-of-range value.")
                    : conversion;
        return false;
    }
    char buf[96];
    char frac[16] = "";
    if (kind.digits > 0) {
        std::snprintf(frac, sizeof frac, ".%07lld", f7);
        frac[kind.digits + 1] = 0;
    }
    switch (kind.base) {
    case DateKind::Date:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
        break;
    case DateKind::DateTime:
    case DateKind::SmallDateTime:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, sec,
                      static_cast<int>(f7 / 10000));
        break;
    case DateKind::DateTime2:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d%s", y, mo, d, h, mi, sec, frac);
        break;
    case DateKind::Time:
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d%s", h, mi, sec, frac);
        break;
    case DateKind::DateTimeOffset:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d%s %c%02d:%02d", y, mo, d, h, mi, sec,
                      frac, offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
        break;
    }
    out = buf;
    return true;
}

namespace {
thread_local std::optional<SqlError> t_raised;
} // namespace

void raiseFunctionError(sqlite3_context* ctx, const SqlError& error)
{
    t_raised = error;
    sqlite3_result_error(ctx, error.what(), -1);
}

std::optional<SqlError> takeFunctionError(std::string_view sqliteMessage)
{
    std::optional<SqlError> raised;
    raised.swap(t_raised);
    if (raised && sqliteMessage != raised->what())
        raised.reset(); // an error of an earlier statement that SQLite did not report
    return raised;
}

int32_t objectIdOf(std::string_view name)
{
    uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<unsigned char>(lowerAscii(c));
        h *= 16777619u;
    }
    return static_cast<int32_t>(h & 0x7FFFFFFF) | 0x100; // never 0, like a real object id
}

bool tsqlLike(std::string_view v, std::string_view p, char escape)
{
    // Greedy matching that returns to the last "%" on a mismatch: time grows with the product of the
    // two lengths, never exponentially.
    size_t vi = 0, pi = 0;
    size_t starP = std::string_view::npos, starV = 0;
    while (vi < v.size()) {
        if (pi < p.size() && p[pi] == '%') {
            while (pi < p.size() && p[pi] == '%')
                ++pi;
            starP = pi;
            starV = vi;
            continue;
        }
        size_t pl = 0, vl = 0;
        if (pi < p.size() && matchOne(v, vi, p, pi, escape, pl, vl)) {
            pi += pl;
            vi += vl;
            continue;
        }
        if (starP == std::string_view::npos)
            return false;
        starV += utf8Length(v, starV);
        vi = starV;
        pi = starP;
    }
    while (pi < p.size() && p[pi] == '%')
        ++pi;
    return pi == p.size();
}

} // namespace sqlserver
