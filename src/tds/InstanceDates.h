// The instance's text forms of dates and times read as the numbers TDS sends: days since 1900-01-01 and
// the time of the day.
#pragma once

#include <cstdint>
#include <string>

namespace tds {

// Dates of the instance ("yyyy-mm-dd hh:mm:ss.mmm" or "yyyy-mm-dd") as days since 1900-01-01 and
// milliseconds of the day; false when the text is no such date.
bool parseInstanceDate(const std::string& text, int64_t& days, int64_t& ms);
// The instance's text of a time, datetime2 or datetimeoffset ("hh:mm:ss.fffffff", "yyyy-mm-dd
// hh:mm:ss.fffffff", the latter followed by " +hh:mm") as days since 1900-01-01 (0 for a time), 100 ns
// of the day and minutes east of UTC; false when the text is no such value.
bool parseInstanceMoment(const std::string& text, int64_t& days, int64_t& ticks, int& offsetMinutes);
// Days since 1900-01-01 of a civil date, and back.
int64_t daysFrom1900(int year, int month, int day);
void civilFrom1900(int64_t days, int& year, int& month, int& day);

} // namespace tds
