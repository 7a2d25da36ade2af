// The forms of date text SQL Server reads under its default language (us_english) besides the ISO
// ones: "01-02-2012", "1/2/12" (in the order SET DATEFORMAT gives), "Jan 2 2012", "January 2, 2012
// 10:00AM", "2 Jan 2012". Rewritten as "yyyy-mm-dd" followed by the time in 24-hour form, for the one
// parser of the ISO forms.
#pragma once

#include <string>
#include <string_view>

namespace sqlserver {

// SET DATEFORMAT, SET DATEFIRST and SET LANGUAGE of the session whose batch this thread runs: the session
// installs its own at the start of each batch and on each SET.
struct DateSettings
{
    char order[4] = {'m', 'd', 'y', 0};  // mdy, dmy, ymd, ydm, myd or dym
    int firstDay = 7;                    // 1 Monday ... 7 Sunday
    const char* language = "us_english"; // SET LANGUAGE, as @@LANGUAGE names it
};
// The languages SET LANGUAGE takes (by their names and English aliases, without regard to case) with
// their date order and first day of the week; nullptr for another name.
const DateSettings* languageSettings(std::string_view name);
// The LCID of a language SET LANGUAGE takes, by its name or alias (1033 us_english, 2052 简体中文), or 0:
// sys.messages.language_id.
int languageId(std::string_view name);
DateSettings& dateSettings();
// Set while a text is cast to datetime or smalldatetime: there "yyyy-mm-dd" and its kin are no ISO form,
// a year first is followed by the day and the month when SET DATEFORMAT puts the day before the month
// ("2024-03-05" under dmy is 3 May), as SQL Server reads them. The engine's own date values, and the
// texts of date, datetime2 and datetimeoffset, keep year, month, day.
bool& readingTextAsDateTime();

// false when the text is in none of these forms (it may still be an ISO form).
bool usDateToIso(std::string_view text, std::string& out);

} // namespace sqlserver
