#include "sqlserver/instance/SchemaCheck.h"

#include "sqlserver/sql/EngineTables.h"

#include "sqlserver/sql/DateTriggers.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>

namespace sqlserver {

const char* const kFilesTableSql =
    "CREATE TABLE \"__ruvir_files\"(fileid INTEGER PRIMARY KEY, name TEXT COLLATE "
    "NOCASE NOT NULL, type TEXT NOT NULL, filename TEXT NOT NULL)";
const char* const kTypesTableSql =
    "CREATE TABLE \"__ruvir_types\"(name TEXT COLLATE NOCASE PRIMARY KEY, base TEXT NOT NULL)";
const char* const kConstraintsTableSql = "CREATE TABLE \"__ruvir_constraints\"(table_name TEXT COLLATE "
                                         "NOCASE, name TEXT COLLATE NOCASE, kind TEXT)";

namespace {

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string column(sqlite3_stmt* st, int c)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    return p ? p : "";
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A trigger is the engine's when it is the date trigger of its name, word for word.
bool isDateTrigger(const std::string& name, const std::string& table, const std::string& sql)
{
    const bool onInsert = endsWith(name, ".ins");
    if ((!onInsert && !endsWith(name, ".upd")) || !startsWith(name, table + ".") ||
        name.size() <= table.size() + 5)
        return false;
    const std::string col = name.substr(table.size() + 1, name.size() - table.size() - 5);
    const size_t k = sql.find("ruvir_datetime(NEW.");
    if (k == std::string::npos)
        return false;
    const size_t open = sql.find(", '", k);
    const size_t close = open == std::string::npos ? open : sql.find('\'', open + 3);
    if (close == std::string::npos)
        return false;
    const std::string kind = sql.substr(open + 3, close - open - 3);
    return sql == dateTriggerSql("", table, col, kind, onInsert);
}

std::string immutableUri(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?immutable=1";
}

} // namespace

UntrustedDatabase::UntrustedDatabase(const std::string& path, bool writable, CancelCheck cancelled,
                                     int timeoutMs, long long memoryBytes)
    : m_cancelled(std::move(cancelled))
{
    // Read only, the file is opened as immutable: SQLite then reads the image alone and never a log or
    // journal that lies beside it.
    const int flags =
        (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY | SQLITE_OPEN_URI) | SQLITE_OPEN_NOMUTEX;
    const std::string name = writable ? path : immutableUri(path);
    if (sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        m_error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_limit(m_db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_exec(m_db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    m_deadlineMs = nowMs() + timeoutMs;
    m_memoryLimit = sqlite3_memory_used() + memoryBytes;
    sqlite3_progress_handler(m_db, 1000, progress, this);
}

UntrustedDatabase::~UntrustedDatabase()
{
    sqlite3_close(m_db);
}

int UntrustedDatabase::progress(void* self)
{
    auto* u = static_cast<UntrustedDatabase*>(self);
    if (nowMs() > u->m_deadlineMs)
        u->m_reason = 1;
    else if (sqlite3_memory_used() > u->m_memoryLimit)
        u->m_reason = 2;
    else if (u->m_cancelled && u->m_cancelled())
        u->m_reason = 3;
    return u->m_reason != 0;
}

std::string UntrustedDatabase::interruption() const
{
    switch (m_reason) {
    case 1:
        return "reading it took longer than it may";
    case 2:
        return "reading it took more memory than it may";
    case 3:
        return "the operation was cancelled";
    default:
        return "";
    }
}

bool checkFilesTable(sqlite3* db, std::string& error)
{
    sqlite3_stmt* st = nullptr;
    int found = 0;
    bool plain = false;
    if (sqlite3_prepare_v2(db, "SELECT type, sql FROM sqlite_schema WHERE lower(name) = '__ruvir_files'", -1,
                           &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++found;
            plain = column(st, 0) == "table" && column(st, 1) == kFilesTableSql;
        }
    sqlite3_finalize(st);
    if (found == 1 && plain)
        return true;
    error =
        found == 0 ? "it holds no list of its files" : "its list of files is not the table the engine makes";
    return false;
}

bool checkEngineSchema(sqlite3* db, std::string& error)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema", -1, &st, nullptr) !=
        SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    bool ok = true;
    int rc = SQLITE_ROW;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        const std::string type = column(st, 0), name = column(st, 1), table = column(st, 2),
                          sql = column(st, 3);
        const bool sqlNull = sqlite3_column_type(st, 3) == SQLITE_NULL;
        if (startsWith(name, "sqlite_autoindex_"))
            ok = type == "index" && sqlNull;
        else if (name == "sqlite_sequence")
            ok = type == "table" && sql == "CREATE TABLE sqlite_sequence(name,seq)";
        else if (name == "sqlite_stat1")
            ok = type == "table" && sql == "CREATE TABLE sqlite_stat1(tbl,idx,stat)";
        else if (name == "__ruvir_files")
            ok = type == "table" && sql == kFilesTableSql;
        else if (name == "__ruvir_types")
            ok = type == "table" && sql == kTypesTableSql;
        else if (name == "__ruvir_constraints")
            ok = type == "table" && sql == kConstraintsTableSql;
        else if (name == "__ruvir_identity")
            ok = type == "table" && sql == kIdentityTableSql;
        else if (name == "__ruvir_disabled")
            ok = type == "table" && sql == kDisabledTableSql;
        else if (name == "__ruvir_modules")
            ok = type == "table" && sql == kModulesTableSql;
        else if (startsWith(name, "sqlite_") || startsWith(name, "__ruvir_"))
            ok = false;
        else if (type == "table")
            ok = startsWith(sql, "CREATE TABLE ");
        else if (type == "index")
            ok = startsWith(sql, "CREATE INDEX ") || startsWith(sql, "CREATE UNIQUE INDEX ");
        else if (type == "trigger")
            ok = isDateTrigger(name, table, sql);
        else
            ok = false;
        if (!ok)
            error = "its " + (type.empty() ? std::string("object") : type) + " '" + name +
                    "' is not one the engine makes";
    }
    if (ok && rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        ok = false;
    }
    sqlite3_finalize(st);
    return ok;
}

} // namespace sqlserver
