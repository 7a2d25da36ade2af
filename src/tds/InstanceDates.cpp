#include "tds/InstanceDates.h"

namespace tds {

namespace {

int digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// n digits at s[pos]; false when they are not all digits.
bool digits(const std::string& s, size_t pos, size_t n, int& out)
{
    if (pos + n > s.size())
        return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (digit(s[i]) < 0)
            return false;
        out = out * 10 + digit(s[i]);
    }
    return true;
}

int64_t daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

int64_t daysFrom1900(int year, int month, int day)
{
    return daysFromCivil(year, month, day) - daysFromCivil(1900, 1, 1);
}

void civilFrom1900(int64_t days, int& year, int& month, int& day)
{
    const int64_t z = days + daysFromCivil(1900, 1, 1) + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

bool parseInstanceDate(const std::string& s, int64_t& days, int64_t& ms)
{
    int y, mo, d;
    if (s.size() < 10 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1)
        return false;
    ms = 0;
    if (s.size() > 10) {
        int h, mi, sec = 0, frac = 0;
        if (s[10] != ' ' && s[10] != 'T')
            return false;
        if (!digits(s, 11, 2, h) || s.size() < 16 || s[13] != ':' || !digits(s, 14, 2, mi))
            return false;
        size_t pos = 16;
        if (pos < s.size()) {
            if (s[pos] != ':' || !digits(s, pos + 1, 2, sec))
                return false;
            pos += 3;
            if (pos < s.size()) {
                if (s[pos] != '.')
                    return false;
                int scale = 1000;
                for (++pos; pos < s.size(); ++pos) {
                    if (digit(s[pos]) < 0)
                        return false;
                    scale /= 10;
                    frac += digit(s[pos]) * scale;
                }
            }
        }
        if (h > 23 || mi > 59 || sec > 59)
            return false;
        ms = ((h * 60LL + mi) * 60 + sec) * 1000 + frac;
    }
    days = daysFrom1900(y, mo, d);
    int cy, cm, cd;
    civilFrom1900(days, cy, cm, cd);
    return cd == d; // 2014-02-30 is no date
}

bool parseInstanceMoment(const std::string& s, int64_t& days, int64_t& ticks, int& offsetMinutes)
{
    size_t pos = 0;
    days = 0;
    offsetMinutes = 0;
    if (s.size() >= 10 && s[4] == '-') {
        int y, mo, d;
        if (!digits(s, 0, 4, y) || s[7] != '-' || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || mo < 1 ||
            mo > 12 || d < 1 || d > 31 || y < 1)
            return false;
        days = daysFrom1900(y, mo, d);
        int cy, cm, cd;
        civilFrom1900(days, cy, cm, cd);
        if (cd != d || s.size() < 19 || s[10] != ' ')
            return false;
        pos = 11;
    }
    int h, mi, sec;
    if (s.size() < pos + 8 || !digits(s, pos, 2, h) || s[pos + 2] != ':' || !digits(s, pos + 3, 2, mi) ||
        s[pos + 5] != ':' || !digits(s, pos + 6, 2, sec) || h > 23 || mi > 59 || sec > 59)
        return false;
    pos += 8;
    int64_t fraction = 0;
    int places = 0;
    if (pos < s.size() && s[pos] == '.')
        for (++pos; pos < s.size() && digit(s[pos]) >= 0 && places < 7; ++pos, ++places)
            fraction = fraction * 10 + digit(s[pos]);
    for (; places < 7; ++places)
        fraction *= 10;
    ticks = ((h * 60LL + mi) * 60 + sec) * 10000000 + fraction;
    if (pos == s.size())
        return true;
    int oh, om;
    if (s.size() != pos + 7 || s[pos] != ' ' || (s[pos + 1] != '+' && s[pos + 1] != '-') ||
        !digits(s, pos + 2, 2, oh) || s[pos + 4] != ':' || !digits(s, pos + 5, 2, om))
        return false;
    offsetMinutes = (s[pos + 1] == '-' ? -1 : 1) * (oh * 60 + om);
    return true;
}

} // namespace tds
