// String and number functions of T-SQL that SQLite has no counterpart for: REVERSE, SUBSTRING (whose
// start before 1 takes fewer characters, where SQLite's counts from the end), PATINDEX, ISNUMERIC, STR,
// NEWID; a number's text for a character type too short for it (ruvir_numfit) and a float's text in
// CONVERT's styles (ruvir_ftext).
#pragma once

struct sqlite3;

namespace sqlserver {

void registerTextFunctions(sqlite3* db);

} // namespace sqlserver
