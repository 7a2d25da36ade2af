#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace sqlserver {

// The rows of an internal query, as texts, with binds as its texts ?1, ?2, ...; none when it fails.
std::vector<std::vector<std::string>> queryRows(sqlite3* db, const std::string& sql,
                                                const std::vector<std::string>& binds = {});

} // namespace sqlserver
