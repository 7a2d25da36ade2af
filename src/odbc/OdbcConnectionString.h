// The ADO connection strings of the program ("Provider=SQLOLEDB.1;Password=...;User ID=sa;Initial
// Catalog=...;Data Source=host,port") as ODBC connection strings for a SQL Server driver.
#pragma once

#include <string>
#include <string_view>

namespace odbc {

// The driver the administrator chose: a name odbcinst.ini registers or the path of the driver's library;
// and attributes added to every connection string as they stand ("TDS_Version=7.1",
// "Encrypt=yes;TrustServerCertificate=yes").
struct OdbcSettings
{
    static constexpr const char* kDefaultDriver = "FreeTDS";
    std::string driver = kDefaultDriver;
    std::string attributes;
};

struct OdbcTarget
{
    std::string connectionString; // for SQLDriverConnect
    std::string database;         // the Initial Catalog; "master" when there is none
    int loginTimeout = 15;        // seconds, from Connect Timeout
};

// FreeTDS's driver takes the port apart from the host; the others take "host,port".
bool isFreeTdsDriver(std::string_view driver);

// How a driver reads a value between braces: up to the closing brace, a doubled "}" standing for one
// (ODBC's rule, FreeTDS from 1.4 on and the other drivers); or up to the first "};" with braces taken as
// they stand (FreeTDS before 1.4, which refuses a doubled brace as a syntax error when it can tell).
enum class BraceRule
{
    Doubled,
    UpToBraceSemicolon,
};

// A value as an ODBC connection string carries it: between braces when it holds ";", "=", braces or
// blanks at its ends, so that it survives; else as it is.
std::string braced(std::string_view value, BraceRule rule = BraceRule::Doubled);

// Maps the ADO string onto ODBC's for the driver (as SQLDriverConnect takes it: a name or a library
// path). False with a message when the ADO string or its Data Source cannot be read.
bool mapConnectionString(std::string_view ado, const std::string& driver, const std::string& attributes,
                         OdbcTarget& out, std::string& error, BraceRule rule = BraceRule::Doubled);

// Whether the password of an ADO string reads differently under the two brace rules.
bool passwordHasBrace(std::string_view ado);

} // namespace odbc
