#include "sqlserver/sql/SqlError.h"

namespace sqlserver {

SqlError::SqlError(const std::string& message) : std::runtime_error(message)
{
    const ErrorNumber n = numberOf(message);
    number = n.number;
    severity = n.severity;
    state = n.state;
}

ErrorNumber numberOf(const std::string& message)
{
    struct Prefix
    {
        const char* prefix;
        int number;
        int severity;
    };
    static const Prefix prefixes[] = {
        {"Transaction (Process ID ", 1205, 13},
        {"Lock request time out period exceeded.", 1222, 16},
        {"Arithmetic overflow error", 8115, 16},
        {"The conversion of the varchar value", 248, 16},
        {"Divide by zero error encountered.", 8134, 16},
        {"Error converting data type varchar to numeric.", 8114, 16},
        {"Conversion failed when converting the varchar value ", 245, 16},
        {"Conversion failed when converting date and/or time from character string.", 241, 16},
        {"The conversion of a varchar data type to a datetime data type resulted in an out-of-range value.",
         242, 16},
        {"The conversion of a varchar data type to a smalldatetime data type resulted in an out-of-range "
         "value.",
         242, 16},
        {"Cannot convert a char value to money.", 235, 16},
        {"Ambiguous column name ", 209, 16},
        {"The table '", 8154, 16},
        {"Violation of PRIMARY KEY constraint", 2627, 14},
        {"Cannot insert duplicate key row", 2601, 14},
        {"Cannot insert the value NULL", 515, 16},
        {"String or binary data would be truncated.", 8152, 16},
        {"Ad hoc updates to system catalogs are not allowed.", 259, 16},
        {"Invalid object name ", 208, 16},
        {"Invalid column name ", 207, 16},
        {"The multi-part identifier ", 4104, 16},
        {"Incorrect syntax near ", 102, 15},
        {"Must declare the scalar variable ", 137, 15},
        {"Must declare the table variable ", 1087, 15},
        {"Column name or number of supplied values does not match table definition.", 213, 16},
        {"There is already an object named ", 2714, 16},
        {"Cannot drop the table ", 3701, 11},
        {"Cannot open database ", 4060, 11},
        {"Cannot open backup device ", 3201, 16},
        {"Operand type clash", 206, 16},
        {"The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.", 3902, 16},
        {"The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.", 3903, 16},
        {"The INSERT statement conflicted with the ", 547, 16},
        {"The UPDATE statement conflicted with the ", 547, 16},
        {"The DELETE statement conflicted with the ", 547, 16},
        {"The ALTER TABLE statement conflicted with the ", 547, 16},
        {"Query timeout expired", 0, 0},
    };
    for (const Prefix& p : prefixes)
        if (message.rfind(p.prefix, 0) == 0)
            return {p.number, p.severity, 1};
    if (message.rfind("Database '", 0) == 0 && message.find("' does not exist.") != std::string::npos)
        return {911, 16, 1};
    if (message.find("is not a recognized built-in function name") != std::string::npos)
        return {195, 15, 10};
    if (message.find("is terminating abnormally.") != std::string::npos)
        return {3013, 16, 1};
    return {};
}

} // namespace sqlserver
