#include "sqlserver/sql/FunctionSupport.h"

#include "sqlserver/sql/types/DateText.h"

#include <sqlite3.h>

#include <cstdio>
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

namespace {

// The form the instance keeps a datetime in ("2026-12-13 08:30:15.123"), read without sscanf: bulk
// loads and parameters bring every value in it. False for anything else, which the general reading
// below takes.
bool isCanonicalDateTime(std::string_view t)
{
    if (t.size() != 23 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':' ||
        t[19] != '.')
        return false;
    const auto number = [&t](size_t from, size_t n, int& value) {
        value = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            value = value * 10 + (t[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, sec, ms;
    if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) ||
        !number(14, 2, mi) || !number(17, 2, sec) || !number(20, 3, ms))
        return false;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return mo >= 1 && mo <= 12 && d >= 1 && d <= days[mo - 1] && (mo != 2 || d <= 28 || leap) && h < 24 &&
           mi < 60 && sec < 60 && y >= 1753;
}

} // namespace

bool canonicalDateTime(std::string_view text, std::string_view kind, std::string& out,
                       std::optional<SqlError>& error)
{
    if (kind == "datetime" && isCanonicalDateTime(text)) {
        out.assign(text);
        return true;
    }
    std::string s(text);
    if (std::string iso; usDateToIso(text, iso))
        s = iso;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    char sep1 = 0, sep2 = 0;
    int consumed = 0;
    bool ok = std::sscanf(s.c_str(), "%4d%c%2d%c%2d%n", &y, &sep1, &mo, &sep2, &d, &consumed) == 5 &&
              sep1 == sep2 && (sep1 == '-' || sep1 == '/' || sep1 == '.');
    if (!ok)
        ok = s.size() >= 8 && std::sscanf(s.c_str(), "%4d%2d%2d%n", &y, &mo, &d, &consumed) == 3 &&
             consumed == 8;
    if (ok && static_cast<size_t>(consumed) < s.size()) {
        const char* rest = s.c_str() + consumed;
        while (*rest == ' ' || *rest == 'T')
            ++rest;
        if (*rest) {
            int used = 0;
            const int n = std::sscanf(rest, "%2d:%2d%n:%2d%n.%3d%n", &h, &mi, &used, &sec, &used, &ms, &used);
            ok = n >= 2;
            for (rest += used; ok && *rest; ++rest)
                ok = *rest == ' ';
        }
    }
    if (!ok) {
        error = SqlError(errors::kDateTimeConversion,
                         "Conversion failed when converting date and/or time from character string.");
        return false;
    }
    // A date in the right form that the calendar does not have is out of range.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    ok = mo >= 1 && mo <= 12 && d >= 1 && d <= days[mo - 1] && (mo != 2 || d <= 28 || leap) && h >= 0 &&
         h < 24 && mi >= 0 && mi < 60 && sec >= 0 && sec < 60 && ms >= 0 && y >= 1753 && y <= 9999;
    if (!ok) {
        error = kind == "date"
                    ? SqlError(errors::kDateTimeConversion,
                               "Conversion failed when converting date and/or time from character string.")
                    : SqlError(errors::kDateTimeRange,
                               std::string("The conversion of a varchar data type to a ") +
                                   (kind == "smalldatetime" ? "smalldatetime" : "datetime") +
                                   " data type resulted in an out-of-range value.");
        return false;
    }
    char buf[96];
    if (kind == "date") {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
    } else if (kind == "smalldatetime") {
        if (sec >= 30 && ++mi == 60) {
            // Rounding into the next hour is rare enough to refuse rather than carry through the calendar.
            error = SqlError(errors::kSmallDateTimeRange,
                             "The conversion of a varchar data type to a smalldatetime data type resulted in "
                             "an out-of-range value.");
            return false;
        }
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:00.000", y, mo, d, h, mi);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, sec, ms);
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
