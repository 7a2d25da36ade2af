/*
 * Turns the program's ADO connection strings into ODBC ones. mapConnectionString reads the ADO
 * string and its Data Source, then writes DRIVER, SERVER (with a separate PORT for FreeTDS's
 * driver), UID, PWD, DATABASE and APP, and appends the administrator's attributes last. Each value
 * passes through braced. isFreeTdsDriver chooses the server form, and passwordHasBrace tells a
 * caller whether the BraceRule chosen changes how the password is read.
 */
#include "odbc/OdbcConnectionString.h"

#include "sqlserver/ConnectionString.h"
#include "sqlserver/ServerAddress.h"
#include "sqlserver/text/Strings.h"

#include <cstdlib>

namespace odbc {

bool isFreeTdsDriver(std::string_view driver)
{
    // Matched without regard to case in either a driver name or a library path, so both "FreeTDS"
    // and a path ending in "libtdsodbc.so" count.
    const std::string name = sqlserver::toLower(driver);
    return name.find("freetds") != std::string::npos || name.find("tdsodbc") != std::string::npos;
}

std::string braced(std::string_view value, BraceRule rule)
{
    // A value is braced when it holds a separator or brace or has a blank at either end, while the
    // empty value stays bare. For example, "a;b" gives "{a;b}", and "x}y" gives "{x}}y}" under
    // Doubled but "{x}y}" under UpToBraceSemicolon.
    const bool plain = value.find_first_of(";{}=") == std::string_view::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain)
        return std::string(value);
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}' && rule == BraceRule::Doubled)
            out += '}';
    }
    return out + "}";
}

bool passwordHasBrace(std::string_view ado)
{
    std::string error;
    const auto cs = sqlserver::ConnectionString::parse(ado, error);
    // A string that cannot be parsed counts as having no brace, and Password wins over Pwd when
    // both are given.
    return cs && cs->value("password", cs->value("pwd")).find('}') != std::string::npos;
}

bool mapConnectionString(std::string_view ado, const std::string& driver, const std::string& attributes,
                         OdbcTarget& out, std::string& error, BraceRule rule)
{
    const auto cs = sqlserver::ConnectionString::parse(ado, error);
    if (!cs)
        return false;
    const auto address =
        sqlserver::ServerAddress::parse(cs->value("data source", cs->value("server", ".")), error);
    if (!address)
        return false;
    // The target is reset only after both parses have succeeded, so a failed call leaves the
    // caller's target untouched.
    out = OdbcTarget{};
    out.database = cs->value("initial catalog", cs->value("database"));
    if (out.database.empty())
        out.database = "master";
    const std::string timeout = cs->value("connect timeout", cs->value("connection timeout"));
    if (!timeout.empty())
        out.loginTimeout = std::atoi(timeout.c_str()) < 0 ? 0 : std::atoi(timeout.c_str());

    std::string host = address->host;
    if (!address->instance.empty())
        host += "\\" + address->instance;
    std::string s = "DRIVER=" + braced(driver) + ";";
    if (isFreeTdsDriver(driver)) {
        s += "SERVER=" + braced(host) + ";";
        // An instance is found through the browser service; a port given wins over it.
        if (address->portGiven || address->instance.empty())
            s += "PORT=" + std::to_string(address->port) + ";";
    } else {
        // Other drivers take the port after a comma in SERVER, and only when the Data Source named
        // one; without one, SERVER is the host alone.
        s += "SERVER=" + braced(address->portGiven ? host + "," + std::to_string(address->port) : host) + ";";
    }
    s += "UID=" + braced(cs->value("user id", cs->value("uid")), rule) + ";";
    s += "PWD=" + braced(cs->value("password", cs->value("pwd")), rule) + ";";
    s += "DATABASE=" + braced(out.database, rule) + ";";
    s += "APP=ruvir-server;";
    if (!attributes.empty())
        s += attributes + (attributes.back() == ';' ? "" : ";");
    out.connectionString = std::move(s);
    return true;
}

} // namespace odbc
