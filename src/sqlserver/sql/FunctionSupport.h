// What the instance's SQL functions share: SQL Server's errors raised from inside a function, the one
// text form of dates, LIKE with T-SQL's classes, and object ids.
#pragma once

#include "sqlserver/sql/SqlError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3_context;

namespace sqlserver {

// Fails the statement of a function call with error: SQLite reports its text, and the session takes the
// whole error back with takeFunctionError.
void raiseFunctionError(sqlite3_context* ctx, const SqlError& error);
// The error a function of this thread raised, when SQLite reported it with sqliteMessage; each error is
// taken once.
std::optional<SqlError> takeFunctionError(std::string_view sqliteMessage);

// Stable object id of a table name (ignoring case), as sysobjects.id and object_id() give it.
int32_t objectIdOf(std::string_view name);
// The one text form of a date: "yyyy-mm-dd hh:mm:ss.mmm" for datetime and smalldatetime (the latter
// rounded to the minute), "yyyy-mm-dd" for date. Accepts yyyy-mm-dd, yyyy/m/d, yyyy.m.d and yyyymmdd,
// each with an optional time; anything else gives SQL Server's conversion error.
bool canonicalDateTime(std::string_view text, std::string_view kind, std::string& out,
                       std::optional<SqlError>& error);
// SQL Server LIKE with [...] classes, case-insensitive for ASCII.
bool tsqlLike(std::string_view value, std::string_view pattern, char escape = 0);

} // namespace sqlserver
