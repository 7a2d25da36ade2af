// A moment of the date functions: days since 1970-01-01, 100 ns of the day and the offset, read from
// and written to the instance's one text form of each date type.
#pragma once

#include <string>
#include <string_view>

struct sqlite3_value;

namespace sqlserver {

constexpr long long kTicksPerSecond = 10000000; // 100 ns
constexpr long long kTicksPerDay = 86400 * kTicksPerSecond;

struct Moment
{
    long long days = 0;  // since 1970-01-01
    long long ticks = 0; // 100 ns within the day
    int offset = 0;      // minutes east of UTC (datetimeoffset)
};

// Days since 1970-01-01 of a civil date, and back.
long long daysFromCivil(long long y, unsigned m, unsigned d);
void civilFromDays(long long z, int& y, int& m, int& d);
// The datetime a number stands for, as SQL Server converts an int or a float to datetime: days after
// 1900-01-01, a fraction the time of the day.
Moment momentOfDays(double days);
// The moment of a date argument in any of the date types' texts, or of a number (momentOfDays); false for a
// null or no date.
bool readMoment(sqlite3_value* v, Moment& m);
// The moment in the text form of a date type ("datetime", "datetime2(3)"...), rounded to it.
bool formatMoment(const Moment& m, std::string_view kind, std::string& out);
// CAST(number AS datetime or smalldatetime) in out (false past the type's range).
bool dateTimeOfNumber(double days, std::string_view kind, std::string& out);

} // namespace sqlserver
