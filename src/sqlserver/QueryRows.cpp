#include "sqlserver/QueryRows.h"

#include <sqlite3.h>

namespace sqlserver {

std::vector<std::vector<std::string>> queryRows(sqlite3* db, const std::string& sql,
                                                const std::vector<std::string>& binds)
{
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        return rows;
    for (size_t i = 0; i < binds.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i + 1), binds[i].c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            row.emplace_back(t ? t : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rows;
}

} // namespace sqlserver
