// The SQL Server type a result column goes as: from the column's declared type where the table recorded
// it, else from the values; a declared type that a value does not fit gives way to one that holds every
// value, so that no value is altered. Texts go as GBK (varchar, text), or as UCS-2 (nvarchar, ntext)
// where GBK cannot hold them.
#pragma once

#include "sqlserver/Value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tds {

struct ColumnPlan
{
    enum Kind
    {
        TinyInt,
        SmallInt,
        Int,
        BigInt,
        Bit,
        Real,
        Float,
        Decimal,
        Money,
        SmallMoney,
        DateTime,
        SmallDateTime,
        Date,
        Time, // scale: the decimals of the second (also for the two below)
        DateTime2,
        DateTimeOffset,
        VarChar,
        NVarChar,
        Text,
        NText,
        VarBinary,
        Image,
        Guid, // uniqueidentifier: its 16 bytes
    };
    Kind kind = Int;
    int length = 0; // varchar: bytes; nvarchar: characters; varbinary: bytes
    int precision = 18;
    int scale = 0;
    // The column holds no null: sent with the fixed-length form of its type where there is one, and
    // without the nullable flag.
    bool notNull = false;
};

// The plan of one column from its declared SQL Server type (may be empty) and its values.
ColumnPlan planColumn(const std::string& declaredType, const std::vector<std::vector<sqlserver::Value>>& rows,
                      size_t column, uint32_t tdsVersion);

// The plans of a result set's columns from their declared types and rs's rows. open: more rows follow
// that the plans must hold too, so that what only the values tell is taken at its widest (integers as
// bigint, texts of no declared length at the longest a row holds).
std::vector<ColumnPlan> planColumns(const sqlserver::Recordset& rs, uint32_t tdsVersion, bool open = false);

// Whether a text is all ASCII: then its GBK bytes are its own bytes and each byte is one UTF-16 unit.
inline bool isAscii(std::string_view s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Whether a value is a date of the instance that the date type of this kind holds.
bool dateFits(const sqlserver::Value& v, ColumnPlan::Kind kind);
// Whether a value fits a plan, its text and bytes too.
bool valueFits(const ColumnPlan& p, const sqlserver::Value& v);
// The SQL Server name of a plan's type, as an overflow error names it.
const char* typeName(const ColumnPlan& p);

} // namespace tds
