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
    std::vector<std::string> names;       // the columns COLMETADATA names
    std::vector<std::string> types;       // their SQL Server types ("int", "nvarchar(20)", "decimal(10,2)")
    std::vector<sqlserver::Value> values; // the rows, one after another, names.size() values each
    size_t rowCount() const { return names.empty() ? 0 : values.size() / names.size(); }
};

// One column's TYPE_INFO as the rows give its values.
struct BulkColumn
{
    enum Kind
    {
        Fixed,    // size bytes
        ByteLen,  // a length byte, then that many bytes
        ShortLen, // a two-byte length (0xFFFF: NULL), then that many bytes
        Plp,      // the (max) types: total length and chunks
        TextPtr,  // text, ntext, image: a text pointer, a timestamp, a four-byte length, the bytes
    };
    Kind kind = Fixed;
    size_t size = 0;
    std::string typeInfo; // its bytes, put in front of each value for readTypedValue
};

// Reads a BULKLOADBCP message as its packets come: COLMETADATA, then the rows, each once it is whole.
// tds72 tells the width of the user type and the DONE.
class BulkRowReader
{
public:
    explicit BulkRowReader(bool tds72) : m_tds72(tds72) {}
    // Reads what data holds whole and tells how many bytes that took; final: nothing follows, so a part
    // left over is malformed. False with a reason on anything malformed or a type this server does not
    // take.
    bool read(std::string_view data, bool final, size_t& used, std::string& error);
    bool hasColumns() const { return !m_columns.empty(); }
    // The columns and the rows read so far; the caller takes the rows away as it stores them.
    BulkRows& rows() { return m_out; }

private:
    bool readColumns(std::string_view data, size_t& used, std::string& error);
    bool m_tds72;
    bool m_done = false; // the DONE came: anything after it is passed over
    std::vector<BulkColumn> m_columns;
    BulkRows m_out;
    std::string m_raw;
};

// The rows of a whole BULKLOADBCP message; false with a reason on anything malformed or a type this
// server does not take.
bool parseBulkRows(std::string_view payload, bool tds72, BulkRows& out, std::string& error);

} // namespace tds
