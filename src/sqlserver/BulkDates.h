// An insert of many rows into a table whose only triggers keep its date columns' texts canonical: the
// caller writes each date value in its canonical form itself and runs the insert without the triggers,
// which would find nothing to change (SQLite would still run one for every row).
#pragma once

#include "sqlserver/Value.h"
#include "sqlserver/sql/Translator.h"

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlserver {

// The date kind ("datetime", "date" ...) of each bind position of tr, an INSERT of bare VALUES lists
// whose positions hold the variables named, when the target table's only triggers an insert fires are
// the date triggers of columns it writes; empty otherwise (the insert runs with its triggers).
std::vector<std::string> insertDateKinds(sqlite3* db, const Translation& tr,
                                         const std::vector<std::string>& variable);

// Turns the connection's triggers off and prepares sql, or gives nullptr and SQLite's message. The
// caller turns them on again after its last step (which expires the statement).
sqlite3_stmt* prepareWithoutTriggers(sqlite3* db, const std::string& sql, std::string& error);

// The value as a date column of the kind holds it, in out, as the column's trigger would write it (null
// for NULL); throws the SqlError converting fails with.
const std::string* canonicalDate(sqlite3* db, const Value& value, const std::string& kind, std::string& out);

} // namespace sqlserver
