// CONVERT between dates and text with style codes, in both directions: ruvir_datestyle and
// ruvir_datefrom.
#pragma once

struct sqlite3;

namespace sqlserver {

void registerDateStyleFunctions(sqlite3* db);

} // namespace sqlserver
