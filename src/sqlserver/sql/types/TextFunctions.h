// String and number functions of T-SQL that SQLite has no counterpart for: REVERSE, SUBSTRING (whose
// start before 1 takes fewer characters, where SQLite's counts from the end), PATINDEX, ISNUMERIC, STR,
// NEWID.
#pragma once

struct sqlite3;

namespace sqlserver {

void registerTextFunctions(sqlite3* db);

} // namespace sqlserver
