// The date functions of T-SQL on the instance's one text form of dates ("yyyy-mm-dd hh:mm:ss.mmm",
// "yyyy-mm-dd" for date): DATEADD, DATEDIFF, DATEPART, DATENAME, EOMONTH, DATEFROMPARTS, GETUTCDATE,
// ISDATE, a date plus or minus days; CONVERT with style codes (DateStyles.h) registered with them.
#pragma once

struct sqlite3;

namespace sqlserver {

void registerDateFunctions(sqlite3* db);

} // namespace sqlserver
