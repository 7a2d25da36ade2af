#pragma once

#include <string>

struct sqlite3;

namespace sqlserver {

// SQL Server's 547 text for a row that breaks the CHECK constraint name of db.table, as statement
// ("INSERT", "UPDATE", "ALTER TABLE") reports it: the database and table, and the column when the
// constraint's condition names exactly one. condition may be empty: it is then read from the table's
// definition. displayDb is the database's name as the client knows it (tempdb for temp tables).
std::string checkConflictMessage(sqlite3* h, const std::string& statement, const std::string& db,
                                 const std::string& displayDb, const std::string& table,
                                 const std::string& name, std::string condition);

} // namespace sqlserver
