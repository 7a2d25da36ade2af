// A result set in TDS: COLMETADATA with a SQL Server type for each column, and its rows (ROW, or
// NBCROW with a null bitmap from TDS 7.3 on). The type comes from the column's declared type where the
// table recorded it, else from the values; a declared type that a value does not fit gives way to one
// that holds every value, so that no value is altered. Texts go as GBK with the Chinese collation
// (varchar, text), or as UCS-2 (nvarchar, ntext) where GBK cannot hold them.
#pragma once

#include "sqlserver/Value.h"
#include "tds/Tokens.h"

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
    };
    Kind kind = Int;
    int length = 0; // varchar: bytes; nvarchar: characters; varbinary: bytes
    int precision = 18;
    int scale = 0;
};

// The plan of one column from its declared SQL Server type (may be empty) and its values.
ColumnPlan planColumn(const std::string& declaredType, const std::vector<std::vector<sqlserver::Value>>& rows,
                      size_t column, uint32_t tdsVersion);

// Writes COLMETADATA and every row of rs.
void writeResultSet(TokenWriter& w, const sqlserver::Recordset& rs);

// The plans of a result set's columns from their declared types and rs's rows. open: more rows follow
// that the plans must hold too, so that what only the values tell is taken at its widest (integers as
// bigint, texts of no declared length at the longest a row holds).
std::vector<ColumnPlan> planColumns(const sqlserver::Recordset& rs, uint32_t tdsVersion, bool open = false);
void writeColumnMetadata(TokenWriter& w, const std::vector<std::string>& names,
                         const std::vector<ColumnPlan>& plans);
// One ROW (or NBCROW). check: the row is not one the plans were made from; a value that does not fit its
// column's plan then throws sqlserver::SqlError (8152, 8115) and nothing is written.
void writeRow(TokenWriter& w, const std::vector<ColumnPlan>& plans, const std::vector<sqlserver::Value>& row,
              bool check);

// The TYPE_INFO of a plan (after the user type and flags).
void writeTypeInfo(ByteWriter& out, const ColumnPlan& plan, bool atLeast72);
// A value in the form of a plan; false when it does not fit it (nothing is written then).
bool writeValue(ByteWriter& out, const ColumnPlan& plan, const sqlserver::Value& v);

// Dates of the instance ("yyyy-mm-dd hh:mm:ss.mmm" or "yyyy-mm-dd") as days since 1900-01-01 and
// milliseconds of the day; false when the text is no such date.
bool parseInstanceDate(const std::string& text, int64_t& days, int64_t& ms);
// The instance's text of a time, datetime2 or datetimeoffset ("hh:mm:ss.fffffff", "yyyy-mm-dd
// hh:mm:ss.fffffff", the latter followed by " +hh:mm") as days since 1900-01-01 (0 for a time), 100 ns
// of the day and minutes east of UTC; false when the text is no such value.
bool parseInstanceMoment(const std::string& text, int64_t& days, int64_t& ticks, int& offsetMinutes);
// Days since 1900-01-01 of a civil date, and back.
int64_t daysFrom1900(int year, int month, int day);
void civilFrom1900(int64_t days, int& year, int& month, int& day);

} // namespace tds
