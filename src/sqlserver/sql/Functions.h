// SQL functions the translated statements call, registered on every SQLite handle of the instance.
// A database file whose tables carry width or range checks needs them to be written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace sqlserver {

void registerFunctions(sqlite3* db);

// Stable object id of a table name (ignoring case), as sysobjects.id and object_id() give it.
int32_t objectIdOf(std::string_view name);
// The one text form of a date: "yyyy-mm-dd hh:mm:ss.mmm" for datetime and smalldatetime (the latter
// rounded to the minute), "yyyy-mm-dd" for date. Accepts yyyy-mm-dd, yyyy/m/d, yyyy.m.d and yyyymmdd,
// each with an optional time; anything else gives SQL Server's conversion error.
bool canonicalDateTime(std::string_view text, std::string_view kind, std::string& out, std::string& error);
// SQL Server LIKE with [...] classes, case-insensitive for ASCII.
bool tsqlLike(std::string_view value, std::string_view pattern, char escape = 0);

} // namespace sqlserver
