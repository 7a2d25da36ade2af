#include "sqlserver/ResultNullability.h"

#include "sqlserver/text/Strings.h"

#include <sqlite3.h>

namespace sqlserver {

namespace {

// Whether the statement may give a null in a column whose table's column holds none: the rows of an outer
// join's other side, and the branches of a compound select, have nulls of their own.
bool makesNulls(const std::string& sql)
{
    for (const char* word :
         {" LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN ", " UNION ", " EXCEPT ", " INTERSECT "})
        if (sql.find(word) != std::string::npos)
            return true;
    return false;
}

} // namespace

std::vector<bool> notNullColumns(sqlite3* db, sqlite3_stmt* st, const std::string& sql)
{
    const int cols = sqlite3_column_count(st);
    std::vector<bool> notNull(static_cast<size_t>(cols), false);
    if (makesNulls(sql))
        return notNull;
    for (int c = 0; c < cols; ++c) {
        const char* database = sqlite3_column_database_name(st, c);
        const char* table = sqlite3_column_table_name(st, c);
        const char* column = sqlite3_column_origin_name(st, c);
        if (!database || !table || !column)
            continue; // an expression
        // A column read through a view may meet an outer join inside it: only a table the statement
        // names itself counts.
        if (toLower(sql).find(toLower(quoteName(table))) == std::string::npos)
            continue;
        int isNotNull = 0;
        if (sqlite3_table_column_metadata(db, database, table, column, nullptr, nullptr, &isNotNull, nullptr,
                                          nullptr) == SQLITE_OK)
            notNull[static_cast<size_t>(c)] = isNotNull != 0;
    }
    return notNull;
}

} // namespace sqlserver
