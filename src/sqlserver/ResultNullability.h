// Which columns of a result can hold no null: those that read a NOT NULL column of a table straight,
// not through an outer join, a union (ROLLUP and CUBE are unions too) or a view, as SQL Server's result
// metadata tells clients.
#pragma once

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlserver {

// For each column of st (sql: its SQLite text), whether it holds no null.
std::vector<bool> notNullColumns(sqlite3* db, sqlite3_stmt* st, const std::string& sql);

} // namespace sqlserver
