// Changes to a table's definition that SQLite's ALTER TABLE cannot make: ALTER TABLE ... ALTER COLUMN
// rewrites the column's stored definition (its declared type, its type's check, NOT NULL) and converts
// the stored values to the new type, refusing as SQL Server does when an index or constraint depends on
// the column.
#include "sqlserver/Session.h"
#include "sqlserver/sql/DateTriggers.h"

#include <sqlite3.h>

namespace sqlserver {

namespace {

// The rows of an internal query, as texts.
std::vector<std::vector<std::string>> queryRows(sqlite3* db, const std::string& sql,
                                                const std::vector<std::string>& binds = {})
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

// The column definitions of a CREATE TABLE text at the top level of its parentheses: where each
// begins and ends.
std::vector<std::pair<size_t, size_t>> definitionParts(const std::string& sql)
{
    std::vector<std::pair<size_t, size_t>> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '"' || c == '\'' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            for (++i; i < sql.size(); ++i)
                if (sql[i] == close) {
                    if (i + 1 < sql.size() && sql[i + 1] == close && close != ']')
                        ++i;
                    else
                        break;
                }
        } else if (c == '(') {
            if (++depth == 1)
                start = i + 1;
        } else if (c == ')') {
            if (--depth == 0) {
                parts.emplace_back(start, i);
                break;
            }
        } else if (c == ',' && depth == 1) {
            parts.emplace_back(start, i);
            start = i + 1;
        }
    }
    return parts;
}

std::string baseType(const std::string& type)
{
    return type.substr(0, type.find('('));
}

// varchar(10) to varchar(20): a wider column of the same variable-length type.
bool onlyWider(const std::string& from, const std::string& to)
{
    const std::string base = baseType(from);
    if (base != baseType(to) || (base != "varchar" && base != "nvarchar" && base != "varbinary"))
        return false;
    auto length = [](const std::string& t) {
        const size_t open = t.find('(');
        if (open == std::string::npos)
            return 1LL;
        const std::string n = t.substr(open + 1, t.find(')') - open - 1);
        return n == "max" ? (1LL << 40) : std::atoll(n.c_str());
    };
    return length(to) >= length(from);
}

} // namespace

void Session::alterColumn(const Translation& tr, BatchResult& out)
{
    const Translation::ColumnChange& c = *tr.columnChange;
    const std::string& db = tr.targetDb;
    const std::string& table = tr.targetTable;
    attach(db);
    const std::string qdb = quoteName(db);

    // What depends on the column: its indexes and keys, and its default when the type changes.
    std::vector<std::pair<std::string, bool>> dependents; // name, an index
    for (const auto& index :
         queryRows(m_db, "SELECT name, origin FROM pragma_index_list(?1, ?2)", {table, db})) {
        bool uses = false;
        for (const auto& col : queryRows(m_db, "SELECT name FROM pragma_index_info(?1, ?2)", {index[0], db}))
            uses = uses || equalsIgnoreCase(col[0], c.column);
        if (!uses)
            continue;
        if (index[1] == "pk")
            dependents.emplace_back(primaryKeyName(db, table), false);
        else if (!onlyWider(c.oldType, c.newType))
            dependents.emplace_back(index[0].rfind(table + ".", 0) == 0 ? index[0].substr(table.size() + 1)
                                                                        : index[0],
                                    index[1] == "c");
    }
    const auto stored = queryRows(
        m_db, "SELECT sql FROM " + qdb + ".sqlite_master WHERE type = 'table' AND name = ?1", {table});
    if (stored.empty())
        throw SqlError(4902, 16,
                       "Cannot find the object \"" + table +
                           "\" because it does not exist or you do not have permissions.");
    const std::string sql = stored[0][0];
    std::string segment;
    size_t begin = 0, end = 0;
    for (const auto& [from, to] : definitionParts(sql)) {
        std::string part = sql.substr(from, to - from);
        const size_t lead = part.find_first_not_of(" \n\t");
        if (lead == std::string::npos)
            continue;
        if (part.size() - lead >= c.oldHead.size() &&
            equalsIgnoreCase(part.substr(lead, c.oldHead.size()), c.oldHead) &&
            (part.size() - lead == c.oldHead.size() || part[lead + c.oldHead.size()] == ' ')) {
            begin = from + lead;
            end = to;
            segment = sql.substr(begin, end - begin);
        }
    }
    if (segment.empty())
        throw SqlError(errors::kNotSupported, "The local instance does not support ALTER COLUMN of column '" +
                                                  c.column +
                                                  "': its stored definition is not one this version writes.");
    const bool identity = segment.find("ruvir_identity_next") != std::string::npos;
    if (segment.find(" DEFAULT (") != std::string::npos && !identity &&
        baseType(c.oldType) != baseType(c.newType))
        dependents.emplace_back("DF_" + table + "_" + c.column, false);
    if (!dependents.empty()) {
        for (const auto& [name, isIndex] : dependents)
            addError(out, SqlError(5074, 16,
                                   std::string(isIndex ? "The index '" : "The object '") + name +
                                       "' is dependent on column '" + c.column + "'."));
        throw SqlError(4922, 16,
                       "ALTER TABLE ALTER COLUMN " + c.column +
                           " failed because one or more objects access this column.");
    }

    std::string rest = segment.substr(c.oldHead.size());
    if (!c.oldCheck.empty())
        if (const size_t at = rest.find(c.oldCheck); at != std::string::npos)
            rest.erase(at, c.oldCheck.size());
    for (size_t at; (at = rest.find(" NOT NULL")) != std::string::npos;)
        rest.erase(at, 9);
    const std::string changed = sql.substr(0, begin) + c.newHead + rest +
                                (c.notNull || identity ? " NOT NULL" : "") + c.newCheck + sql.substr(end);

    long long version = 0;
    if (const auto v = queryRows(m_db, "PRAGMA " + qdb + ".schema_version"); !v.empty())
        version = std::atoll(v[0][0].c_str());
    execRaw("SAVEPOINT ruvir_alter_column");
    try {
        execRaw("PRAGMA writable_schema = ON");
        sqlite3_stmt* up = nullptr;
        sqlite3_prepare_v2(
            m_db,
            ("UPDATE " + qdb + ".sqlite_master SET sql = ?1 WHERE type = 'table' AND name = ?2").c_str(), -1,
            &up, nullptr);
        sqlite3_bind_text(up, 1, changed.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(up, 2, table.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = up ? sqlite3_step(up) : SQLITE_ERROR;
        sqlite3_finalize(up);
        execRaw("PRAGMA " + qdb + ".schema_version = " + std::to_string(version + 1));
        execRaw("PRAGMA writable_schema = OFF");
        if (rc != SQLITE_DONE)
            throw mapError(sqlite3_errmsg(m_db), Translation{});
        clearStatementCache();
        forgetColumns();
        // The stored values become the new type's; its checks and NOT NULL judge every row.
        for (const char* suffix : {".ins", ".upd"})
            execRaw("DROP TRIGGER IF EXISTS " + qdb + "." + quoteName(table + "." + c.column + suffix));
        Translation convert;
        convert.kind = Translation::Update;
        convert.targetDb = db;
        convert.targetTable = table;
        convert.sql =
            "UPDATE " + qdb + "." + quoteName(table) + " SET " + quoteName(c.column) + " = " + c.convert;
        BatchResult scratch;
        const long long rowCount = m_rowCount;
        runSql(convert, scratch);
        m_rowCount = rowCount;
        if (!c.dateKind.empty()) {
            execRaw(dateTriggerSql(db, table, c.column, c.dateKind, true));
            execRaw(dateTriggerSql(db, table, c.column, c.dateKind, false));
        }
    } catch (...) {
        try {
            execRaw("PRAGMA writable_schema = OFF");
            execRaw("ROLLBACK TO ruvir_alter_column; RELEASE ruvir_alter_column");
        } catch (const SqlError&) {
            // the transaction is gone already
        }
        clearStatementCache();
        forgetColumns();
        throw;
    }
    execRaw("RELEASE ruvir_alter_column");
    clearStatementCache();
    forgetColumns();
}

} // namespace sqlserver
