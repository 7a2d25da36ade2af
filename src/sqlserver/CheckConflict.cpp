#include "sqlserver/CheckConflict.h"

#include "sqlserver/QueryRows.h"
#include "sqlserver/text/Strings.h"

namespace sqlserver {

namespace {

// The condition of CONSTRAINT "name" CHECK (...) in a table's stored definition; empty when none.
std::string storedCondition(sqlite3* h, const std::string& db, const std::string& table,
                            const std::string& name)
{
    const auto rows = queryRows(
        h, "SELECT sql FROM " + quoteName(db) + ".sqlite_master WHERE type = 'table' AND name = ?1", {table});
    if (rows.empty())
        return {};
    const std::string& sql = rows[0][0];
    const std::string mark = "CONSTRAINT " + quoteName(name) + " CHECK (";
    const size_t at = sql.find(mark);
    if (at == std::string::npos)
        return {};
    const size_t start = at + mark.size();
    int depth = 1;
    for (size_t i = start; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const size_t close = sql.find(c, i + 1);
            if (close == std::string::npos)
                return {};
            i = close;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return sql.substr(start, i - start);
        }
    }
    return {};
}

} // namespace

std::string checkConflictMessage(sqlite3* h, const std::string& statement, const std::string& db,
                                 const std::string& displayDb, const std::string& table,
                                 const std::string& name, std::string condition)
{
    if (condition.empty())
        condition = storedCondition(h, db, table, name);
    std::string column;
    int named = 0;
    const std::string lowered = toLower(condition);
    for (const auto& row : queryRows(h, "SELECT name FROM pragma_table_info(?1, ?2)", {table, db}))
        if (lowered.find(toLower(quoteName(row[0]))) != std::string::npos && ++named == 1)
            column = row[0];
    return "The " + statement + " statement conflicted with the CHECK constraint \"" + name +
           "\". The conflict occurred in database \"" + displayDb + "\", table \"dbo." + table + "\"" +
           (named == 1 ? ", column '" + column + "'" : std::string()) + ".";
}

} // namespace sqlserver
