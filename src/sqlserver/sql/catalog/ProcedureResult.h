// What a catalogue procedure gives back: a result set as a query, a message, or a check.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sqlserver::catalog {

struct ProcedureResult
{
    std::string sql;                                          // a SQLite query; empty for a message
    std::vector<std::pair<std::string, std::string>> columns; // name and SQL Server type of each column
    std::string message;                                      // an informational message instead of rows
    bool omitWhenEmpty = false;                               // no result set when the query finds no rows
    bool messageWhenAlone = false; // the message only when the call gave no result set before it
    // A check instead of a result set: when its query finds no rows, this error (16) ends the call.
    int errorNumber = 0;
    std::string errorWhenEmpty;
};

} // namespace sqlserver::catalog
