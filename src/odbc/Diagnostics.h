// The diagnostic records an ODBC call leaves on its handle: SQL Server's errors and informational
// messages (PRINT, the "n percent processed." of BACKUP and RESTORE) with their numbers.
#pragma once

#include <string>
#include <vector>

namespace odbc {

struct DiagRecord
{
    std::string sqlState; // "01000" for a message, "23000" for a duplicate key, "08S01" for a lost link...
    int number = 0;       // SQL Server's error number (the native error); 0 for the driver's own
    std::string text;     // without the "[vendor][driver][server]" prefixes
    // Severity, state and line where the driver tells them, else -1.
    int severity = -1;
    int state = -1;
    int line = -1;

    // A warning or informational message (class "01") rather than an error.
    bool isMessage() const { return sqlState.compare(0, 2, "01") == 0; }
    // The link to the server is gone: nothing more can be done on the connection. (Other "08" states are
    // the server's refusals, such as FreeTDS's 08004 for a "use" of a database that does not exist.)
    bool linkLost() const { return sqlState == "08S01" || sqlState == "08003"; }
};

// The records on a handle (SQL_HANDLE_ENV, SQL_HANDLE_DBC or SQL_HANDLE_STMT), in order.
std::vector<DiagRecord> readDiagnostics(short handleType, void* handle);

// A message without the bracketed prefixes drivers put in front ("[FreeTDS][SQL Server]...",
// "[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]...").
std::string withoutDriverPrefix(const std::string& text);

// The record that best says why a call failed: the first error the server sent (one that says why a login
// failed before the bare "Login failed"), else the first error, else the first record; empty text when
// there are none.
std::string failureText(const std::vector<DiagRecord>& records);

} // namespace odbc
