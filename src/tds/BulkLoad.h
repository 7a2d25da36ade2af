// Bulk load: the INSERT BULK statement that names the target and its columns, then the BULKLOADBCP
// message with the rows (COLMETADATA, ROW tokens, DONE), as freebcp, bcp and the drivers' bulk copy
// send them.
#pragma once

#include "sqlserver/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tds {

struct BulkTarget
{
    std::string table;                // quoted: [name], [db].[dbo].[name] ...
    std::string database;             // the database it names, or empty for the current one
    std::vector<std::string> columns; // in the order the rows give them
};

// INSERT BULK table (column type, ...) [WITH (option, ...)]: the target, or nullopt when the text is
// no INSERT BULK. Throws nothing; a malformed statement gives a target with no table.
std::optional<BulkTarget> parseInsertBulk(std::string_view text);

struct BulkRows
{
    std::vector<std::string> names; // the columns COLMETADATA names
    std::vector<std::string> types; // their SQL Server types ("int", "nvarchar(20)", "decimal(10,2)")
    std::vector<std::vector<sqlserver::Value>> rows;
};

// The rows of a BULKLOADBCP message; false with a reason on anything malformed or a type this server
// does not take. tds72 tells the width of the user type and the DONE.
bool parseBulkRows(std::string_view payload, bool tds72, BulkRows& out, std::string& error);

} // namespace tds
