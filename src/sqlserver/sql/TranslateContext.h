// What the translator knows of the session a statement runs in: the current database, the variables and
// their types, the objects of the databases (table columns, functions, identity columns, user types) and
// the values of the @@ variables at the moment, each as a question the session answers.
#pragma once

#include "sqlserver/sql/types/SqlType.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sqlserver {

enum class Ty
{
    Unknown,
    Str,
    Num,
};

struct TranslateContext
{
    std::string currentDb = "master";
    // Type of a declared variable (name in lower case, without "@"); nullopt when undeclared.
    std::function<std::optional<Ty>(const std::string&)> variableType;
    // Whether a declared variable is of an integer type up to int (its arithmetic overflows past int).
    std::function<bool(const std::string&)> variableIsInt;
    // Whether a declared variable is a table variable (DECLARE @t TABLE).
    std::function<bool(const std::string&)> tableVariable;
    // The table that holds the rows of a temporary table (#name) where a statement of the running scope
    // names it: the innermost scope's, as a procedure's own #name hides its caller's while it runs; when
    // creating, the name the new table takes. Not set while a batch is only being checked.
    std::function<std::string(const std::string& name, bool creating)> tempTable;
    // The scope that owns the table variables: each procedure and EXEC (text) runs in a scope of its own.
    int variableScope = 0;
    // Inside a trigger: the scope whose tables hold its inserted and deleted rows (-1 elsewhere), and
    // whether a column was written by the statement that fired it (UPDATE(column)).
    int triggerScope = -1;
    std::function<bool(const std::string&)> columnUpdated;
    // The return type of a scalar user function of the current database, or nullopt when there is none.
    // Not set while a batch is only being checked.
    std::function<std::optional<SqlType>(const std::string& name)> scalarFunction;
    // The columns (name, SQL Server type) of a table-valued function in a database, or nullopt when
    // there is none. Not set while a batch is only being checked.
    std::function<std::optional<std::vector<std::pair<std::string, std::string>>>(const std::string& db,
                                                                                  const std::string& name)>
        tableFunction;
    // The T-SQL text (CREATE VIEW ...) of a view that reads a table-valued function, or nullopt for any
    // other name: such a view is read as its select, in place. Not set while a batch is only being checked.
    std::function<std::optional<std::string>(const std::string& db, const std::string& name)> moduleView;
    int fetchStatus = -1; // @@FETCH_STATUS
    // CURSOR_STATUS(scope, name): scope is "local", "global" or "variable". Not set while a batch is
    // only being checked.
    std::function<int(const std::string& scope, const std::string& name)> cursorStatus;
    long long cursorRows = 0; // @@CURSOR_ROWS
    // SCOPE_IDENTITY(): the last identity value given in the running scope.
    std::optional<long long> scopeIdentity;
    // Base type text of a user-defined type in a database ("varchar(64)"), or empty when unknown.
    // Not set while a batch is only being checked.
    std::function<std::string(const std::string& db, const std::string& type)> userType;
    // An identity column of a table and the table's columns in order; nullopt when it has none. Also
    // whether SET IDENTITY_INSERT is on for the table. Not set while a batch is only being checked.
    struct IdentityInfo
    {
        std::string column;
        std::vector<std::string> columns;
        bool insertOn = false;
    };
    std::function<std::optional<IdentityInfo>(const std::string& db, const std::string& table)> identity;
    // The last identity value this session's inserts gave (@@IDENTITY, SCOPE_IDENTITY()).
    std::optional<long long> lastIdentity;
    // The columns of a table in a database, with their SQL Server types ("decimal(18,2)", or empty text
    // where the table does not record one); empty when there is no such table. Not set while a batch is
    // only being checked.
    using Columns = std::vector<std::pair<std::string, std::string>>;
    std::function<Columns(const std::string& db, const std::string& table)> tableColumns;
    // The declared type of a variable.
    std::function<SqlType(const std::string&)> variableSqlType;
    // Values of the @@ variables at the moment the statement runs.
    long long rowCount = 0;
    long long lastError = 0;
    int tranCount = 0;
    bool doomed = false; // the transaction can only be rolled back (XACT_STATE() -1)
    // The error a CATCH block handles, for ERROR_NUMBER() and its kin; none outside CATCH.
    struct CaughtError
    {
        int number = 0, severity = 0, state = 0, line = 0;
        std::string message, procedure;
    };
    std::optional<CaughtError> caught;
    int spid = 51;
    int nestLevel = 0;    // @@NESTLEVEL: procedures running
    int lockTimeout = -1; // @@LOCK_TIMEOUT: SET LOCK_TIMEOUT's milliseconds, -1 for no end
    std::string version;
    // Who is connected: the login, and the client's machine and program as its login named them.
    std::string loginName = "sa";
    std::string hostName;
    std::string appName;
};

} // namespace sqlserver
