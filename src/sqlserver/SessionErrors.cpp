// How SQLite's errors become SQL Server's: the constraint, width and range errors with their numbers and
// texts.
#include "sqlserver/Session.h"
#include "sqlserver/sql/Functions.h"

#include <sqlite3.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace sqlserver {

namespace {

// "db.table.col" or "table.col" as SQLite writes it: the parts after the schema.
std::vector<std::string> splitDots(const std::string& s)
{
    std::vector<std::string> parts{""};
    for (char c : s) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

} // namespace

std::string Session::primaryKeyName(const std::string& db, const std::string& table)
{
    std::string pk;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT name FROM " + quoteName(db) +
                            ".\"__ruvir_constraints\" WHERE table_name = ?1 AND kind = 'PK'";
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            pk = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return pk;
}

SqlError Session::mapError(const std::string& e, const Translation& tr)
{
    // An error one of the instance's SQL functions raised comes back as it was raised.
    if (auto raised = takeFunctionError(e))
        return *raised;
    const char* const statement = tr.kind == Translation::Update ? "UPDATE" : "INSERT";
    const std::string targetDb = equalsIgnoreCase(tr.targetDb, kTempSchema) ? "tempdb" : tr.targetDb;
    // SQLite's message, by its beginning, and SQL Server's error for it; rest is what follows the prefix.
    struct Rule
    {
        std::string_view prefix;
        std::function<SqlError(const std::string& rest)> error;
    };
    const Rule rules[] = {
        {"no such table: ",
         [&](const std::string& rest) {
             const std::string table = splitDots(rest).back();
             if (tr.kind == Translation::DropTable)
                 return SqlError(errors::kCannotDropMissing,
                                 "Cannot drop the table '" + displayTableName(table) +
                                     "', because it does not exist or you do not have permission.");
             return SqlError(errors::kInvalidObject, "Invalid object name '" + table + "'.");
         }},
        {"no such column: ",
         [&](const std::string& col) {
             if (tr.kind == Translation::AlterTable) {
                 std::string name = col;
                 name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
                 return SqlError(4924, 16,
                                 "ALTER TABLE DROP COLUMN failed because column '" + name +
                                     "' does not exist in table '" + displayTableName(tr.targetTable) + "'.");
             }
             if (col.find('.') != std::string::npos)
                 return SqlError(errors::kMultiPartIdentifier,
                                 "The multi-part identifier \"" + col + "\" could not be bound.");
             return SqlError(errors::kInvalidColumn, "Invalid column name '" + col + "'.");
         }},
        {"NOT NULL constraint failed: ",
         [&](const std::string& rest) {
             const auto parts = splitDots(rest);
             const std::string table =
                 displayTableName(parts.size() > 1 ? parts[parts.size() - 2] : tr.targetTable);
             return SqlError(errors::kNullNotAllowed, "Cannot insert the value NULL into column '" +
                                                          parts.back() + "', table '" + targetDb + ".dbo." +
                                                          table + "'; column does not allow nulls. " +
                                                          statement + " fails.");
         }},
        {"UNIQUE constraint failed: ",
         [&](const std::string& rest) {
             const auto parts = splitDots(rest);
             const std::string table = parts.size() > 1 ? parts[0] : tr.targetTable;
             const std::string pk = primaryKeyName(tr.targetDb, table);
             if (!pk.empty())
                 return SqlError(errors::kPrimaryKeyViolation,
                                 "Violation of PRIMARY KEY constraint '" + pk +
                                     "'. Cannot insert duplicate key in object 'dbo." +
                                     displayTableName(table) + "'.");
             return SqlError(errors::kDuplicateKeyRow, "Cannot insert duplicate key row in object 'dbo." +
                                                           displayTableName(table) + "' with unique index.");
         }},
        {"CHECK constraint failed: ",
         [&](const std::string& name) {
             if (name == "ruvir_width")
                 return SqlError(errors::kTruncation, "String or binary data would be truncated.");
             if (name == "ruvir_exact")
                 return SqlError(errors::kNumericConversion,
                                 "Error converting data type varchar to numeric.");
             if (name.rfind("ruvir_range_", 0) == 0)
                 return SqlError(errors::kArithmeticOverflow,
                                 "Arithmetic overflow error converting expression to data type " +
                                     name.substr(12) + ".");
             return SqlError(errors::kCheckConstraint,
                             std::string("The ") + statement +
                                 " statement conflicted with the CHECK constraint \"" + name +
                                 "\". The conflict occurred in table 'dbo." + tr.targetTable + "'.");
         }},
        {"no such view: ",
         [](const std::string& rest) {
             return SqlError(errors::kCannotDropMissing,
                             "Cannot drop the view '" + splitDots(rest).back() +
                                 "', because it does not exist or you do not have permission.");
         }},
        {"no such index: ",
         [](const std::string& index) {
             return SqlError(errors::kCannotDropMissing,
                             "Cannot drop the index '" + index +
                                 "', because it does not exist or you do not have permission.");
         }},
        {"The ", // the engine's foreign-key triggers raise SQL Server's own text
         [&](const std::string& rest) {
             if (rest.find(" statement conflicted with the ") == std::string::npos)
                 return SqlError(errors::kInternalError, e);
             return SqlError(errors::kCheckConstraint, e);
         }},
        {"no such function: ",
         [](const std::string& name) {
             return SqlError(errors::kNotBuiltInFunction,
                             "'" + name + "' is not a recognized built-in function name.");
         }},
    };
    for (const Rule& rule : rules)
        if (e.rfind(rule.prefix, 0) == 0)
            return rule.error(e.substr(rule.prefix.size()));

    static const std::regex columnCount(R"re(^table .* has \d+ columns but \d+ values were supplied$)re");
    if (std::regex_match(e, columnCount))
        return SqlError(errors::kColumnCountMismatch,
                        "Column name or number of supplied values does not match table definition.");
    static const std::regex exists(R"re(^(table|index) "?([^"]*)"? already exists$)re");
    std::smatch m;
    if (std::regex_match(e, m, exists)) {
        if (m[1] == "table")
            return SqlError(errors::kObjectExists,
                            "There is already an object named '" + m[2].str() + "' in the database.");
        return SqlError(errors::kIndexExists,
                        "The operation failed because an index or statistics with name '" +
                            splitDots(m[2].str()).back() + "' already exists on table '" +
                            displayTableName(tr.targetTable) + "'.");
    }
    struct Whole
    {
        ErrorCode code;
        const char* message;
    };
    static const std::map<std::string, Whole, std::less<>> whole = {
        {"interrupted", {errors::kQueryTimeout, "Query timeout expired"}},
        {"database is locked", {errors::kLockTimeout, "Lock request time out period exceeded."}},
        {"datatype mismatch", {errors::kOperandTypeClash, "Operand type clash."}},
        {"not authorized",
         {errors::kAdHocCatalogUpdate, "Ad hoc updates to system catalogs are not allowed."}},
    };
    const auto it = whole.find(e);
    if (it != whole.end())
        return SqlError(it->second.code, it->second.message);
    return SqlError(errors::kInternalError, e);
}

} // namespace sqlserver
