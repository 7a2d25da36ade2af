// Database files that come from outside (backups) are data, never code: they are opened so that
// nothing of them runs (no view, no trigger, no function of their schema), every statement on them is
// bounded in time and memory and gives way to a cancel, and a restored file's schema must be one the
// engine itself could have made before the instance takes the file in.
#pragma once

#include <functional>
#include <string>

struct sqlite3;

namespace sqlserver {

// The engine's own tables in every database file, as SQLite keeps their CREATE statements.
extern const char* const kFilesTableSql;
extern const char* const kTypesTableSql;
extern const char* const kConstraintsTableSql;

// Answers true when the work under way is to stop (a client's cancel, the server's stop).
using CancelCheck = std::function<bool()>;

// A connection to a database file from outside: views and triggers off, the schema untrusted (no
// function of it runs), defensive mode, temporary data in memory, values of at most 1 MiB, and every
// statement interrupted after timeoutMs, past memoryBytes of SQLite's memory, or at a cancel.
class UntrustedDatabase
{
public:
    UntrustedDatabase(const std::string& path, bool writable, CancelCheck cancelled = {},
                      int timeoutMs = 10000, long long memoryBytes = 256ll << 20);
    ~UntrustedDatabase();
    UntrustedDatabase(const UntrustedDatabase&) = delete;
    UntrustedDatabase& operator=(const UntrustedDatabase&) = delete;

    sqlite3* db() const { return m_db; }
    const std::string& openError() const { return m_error; }
    // Why the last statement was interrupted ("" when it was not): the time, the memory or a cancel.
    std::string interruption() const;

private:
    static int progress(void* self);

    sqlite3* m_db = nullptr;
    std::string m_error;
    CancelCheck m_cancelled;
    long long m_deadlineMs = 0;
    long long m_memoryLimit = 0;
    int m_reason = 0; // 0 none, 1 time, 2 memory, 3 cancel
};

// The engine's file list in db is the plain table the engine makes (and not a view, nor a table of
// another form); false with the reason.
bool checkFilesTable(sqlite3* db, std::string& error);

// Every object in db's schema is one the engine makes: its own tables as it makes them, tables and
// indexes, the triggers of date columns and of foreign keys exactly as the engine writes them, and
// views exactly as the engine translates the T-SQL kept for them; no virtual table, no view or trigger
// of another form. False with the first object that is not.
bool checkEngineSchema(sqlite3* db, std::string& error);

} // namespace sqlserver
