/*
 * Runs a batch and records everything it returns into a BatchResult. execute issues the batch with
 * SQLExecDirectW and then walks the results with SQLMoreResults, passing each one to readResultSet
 * for rows or to rowCount for a count. Diagnostic records are read after every call that did not
 * plainly succeed and go through add, which keeps sequence in step with the parallel message and
 * error vectors so that a caller can replay everything in arrival order. Values are fetched column
 * by column with SQLGetData, long text and binary in pieces. A record that ends the batch, or a
 * lost link, stops reading early, and linkLost reports the lost link to the owner afterwards.
 */
#include "odbc/ResultReader.h"

#include "odbc/Diagnostics.h"
#include "sqlserver/text/Strings.h"
#include "sqlserver/text/TextCodec.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace odbc {

namespace {

using sqlserver::BatchResult;

// Messages of the server that only announce what ODBC's environment changes carry already.
bool isEnvironmentNote(const DiagRecord& r)
{
    return r.isMessage() && (r.number == 5701 || r.number == 5703);
}

// The states after which nothing more of the batch can be read: a time-out or cancel, a call out of
// sequence, and a lost link.
bool endsTheBatch(const DiagRecord& r)
{
    return r.linkLost() || r.sqlState == "HYT00" || r.sqlState == "HY008" || r.sqlState == "HY010";
}

std::string fixedText(const char* format, int a, int b, int c, int d = 0, int e = 0, int f = 0, int g = 0)
{
    char buf[48];
    // The buffer bounds the output, since snprintf truncates rather than overruns, and a shorter
    // format simply ignores the trailing arguments it does not use.
    std::snprintf(buf, sizeof buf, format, a, b, c, d, e, f, g);
    return buf;
}

} // namespace

// out and handler are kept by reference, so both must outlive the reader.
ResultReader::ResultReader(void* stmt, BatchResult& out, const InfoHandler& handler)
    : m_stmt(stmt), m_out(out), m_handler(handler)
{}

void ResultReader::add(const DiagRecord& r)
{
    // These notes are dropped before anything is recorded, so they reach neither the result nor
    // the info-message handler.
    if (isEnvironmentNote(r))
        return;
    if (r.isMessage()) {
        // Each message adds one entry to messages, messageRowCounts and messageNumbers together,
        // and the sequence entry takes the index the message is about to get, so the three vectors
        // stay parallel. The row count of -1 marks a message that is not a row count.
        m_out.sequence.push_back({BatchResult::Item::Message, m_out.messages.size()});
        m_out.messages.push_back(r.text);
        m_out.messageRowCounts.push_back(-1);
        m_out.messageNumbers.push_back(r.number);
        if (m_handler)
            m_handler(r.text);
        return;
    }
    // Any error record marks the whole batch as failed, even when later statements succeed.
    m_out.ok = false;
    // Drivers word a time-out each their own way; the program sees ADO's words, as from the local instance.
    const std::string text = r.sqlState == "HYT00" ? std::string("Query timeout expired") : r.text;
    // Only the batch's first error goes into error; later errors just join errors.
    if (m_out.errors.empty())
        m_out.error = text;
    m_out.sequence.push_back({BatchResult::Item::Error, m_out.errors.size()});
    m_out.errors.push_back(text);
    BatchResult::ErrorDetail detail;
    if (r.number != 0)
        detail.number = r.number;
    if (r.severity >= 0)
        detail.severity = r.severity;
    if (r.state >= 0)
        detail.state = r.state;
    if (r.line > 0)
        detail.line = r.line;
    m_out.errorDetails.push_back(detail);
}

bool ResultReader::diagnostics()
{
    bool goOn = true;
    // Every record is added, even after one that ends the batch, so no message of that call is
    // lost.
    for (const DiagRecord& r : readDiagnostics(SQL_HANDLE_STMT, m_stmt)) {
        add(r);
        if (endsTheBatch(r))
            goOn = false;
        if (r.linkLost())
            m_linkLost = true;
    }
    return goOn;
}

void ResultReader::execute(const std::string& batch)
{
    const std::u16string text = sqlserver::utf8ToUtf16(batch);
    // The length is counted in UTF-16 units, not bytes.
    SQLRETURN rc = SQLExecDirectW(m_stmt, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str())),
                                  static_cast<SQLINTEGER>(text.size()));
    // When the first statement of a batch fails, unixODBC's driver manager answers SQLMoreResults with "no
    // data" itself (the statement counts as not executed): the server still runs the rest of the batch,
    // but what it sends after that first error is not read. The batch fails either way.
    // Errors with nothing new, one after another: the driver has nothing more to give.
    int fruitless = 0;
    for (;;) {
        // The size is taken before this round's diagnostics, so records they add count as
        // progress.
        const size_t before = m_out.sequence.size();
        // Any answer other than plain success may carry records, whether informational messages
        // alongside a result, errors, or notes with "no data".
        if (rc != SQL_SUCCESS && !diagnostics())
            return;
        if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) {
            // SQLExecDirect answers "no data" for a first statement that changed no rows.
            SQLSMALLINT columns = 0;
            if (rc != SQL_NO_DATA)
                SQLNumResultCols(m_stmt, &columns);
            if (columns > 0) {
                readResultSet(columns);
                if (m_linkLost)
                    return;
            } else {
                SQLLEN count = -1;
                if (SQL_SUCCEEDED(SQLRowCount(m_stmt, &count)) && count >= 0)
                    rowCount(count);
            }
            fruitless = 0;
        } else {
            // For example, an error whose records add nothing counts 1, and a second such error in
            // a row makes 2 and ends reading. An error that brings new records resets the count to
            // 0.
            fruitless = m_out.sequence.size() == before ? fruitless + 1 : 0;
            if (rc == SQL_INVALID_HANDLE || fruitless >= 2)
                return;
        }
        // After a failed statement the loop still carries on here, so the results of later
        // statements in the same batch are still read.
        rc = SQLMoreResults(m_stmt);
        if (rc == SQL_NO_DATA) {
            // Records left by the final call are collected before stopping.
            diagnostics();
            return;
        }
    }
}

void ResultReader::rowCount(long long count)
{
    // The last statement's count wins. Result sets never change rowsAffected, because
    // readResultSet writes its note through rowCountNote alone.
    m_out.rowsAffected = count;
    rowCountNote(count);
}

void ResultReader::rowCountNote(long long count)
{
    m_out.sequence.push_back({BatchResult::Item::Message, m_out.messages.size()});
    m_out.messages.push_back("(" + std::to_string(count) + " rows affected)");
    m_out.messageRowCounts.push_back(count);
    // The note has number 0 and carries its count, while a server message has a count of -1, which
    // tells the two apart.
    m_out.messageNumbers.push_back(0);
}

void ResultReader::readResultSet(short count)
{
    const size_t index = m_out.resultSets.size();
    // The sequence entry goes in before any row is fetched, so messages raised while fetching
    // follow their result set.
    m_out.sequence.push_back({BatchResult::Item::Rows, index});
    m_out.resultSets.emplace_back();
    std::vector<Column> columns(static_cast<size_t>(count));
    {
        sqlserver::Recordset& rs = m_out.resultSets[index];
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
            // The buffer is zeroed so the name ends at a terminator even when the driver writes
            // nothing into it.
            SQLWCHAR name[512] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeColW(m_stmt, i, name, 512, &nameLength, &type, &size, &digits, &nullable);
            SQLWCHAR typeName[128] = {};
            SQLSMALLINT typeNameLength = 0;
            // This call takes its buffer length in bytes, less one unit so a terminator fits,
            // whereas SQLDescribeColW above takes its length in characters.
            SQLColAttributeW(m_stmt, i, SQL_DESC_TYPE_NAME, typeName, sizeof typeName - sizeof(SQLWCHAR),
                             &typeNameLength, nullptr);
            rs.columns.push_back(
                sqlserver::utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(name))));
            rs.types.push_back(
                typeText(sqlserver::utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(typeName))),
                         static_cast<long long>(size), digits));
            // The ODBC type is kept so that each fetched value is read according to it, apart from
            // the type text.
            columns[i - 1] = {type, static_cast<long long>(size), digits};
        }
    }
    for (;;) {
        const SQLRETURN rc = SQLFetch(m_stmt);
        if (rc == SQL_NO_DATA)
            break;
        // A warning on a fetch is recorded, and the row is still read when the batch can go on. An
        // error ends the set without a row-count note.
        if (rc != SQL_SUCCESS && (!diagnostics() || !SQL_SUCCEEDED(rc)))
            return;
        std::vector<sqlserver::Value> row;
        row.reserve(columns.size());
        for (size_t i = 0; i < columns.size(); ++i)
            row.push_back(readValue(static_cast<unsigned short>(i + 1), columns[i]));
        m_out.resultSets[index].rows.push_back(std::move(row));
    }
    SQLLEN affected = -1;
    // A row count comes with the rows unless the session has SET NOCOUNT ON.
    if (SQL_SUCCEEDED(SQLRowCount(m_stmt, &affected)) && affected >= 0) {
        // The driver's count only decides whether a note is made; the note itself gives the number
        // of rows fetched.
        rowCountNote(static_cast<long long>(m_out.resultSets[index].rows.size()));
    }
}

sqlserver::Value ResultReader::readValue(unsigned short index, const Column& column)
{
    SQLLEN indicator = 0;
    switch (column.sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
        SQLBIGINT v = 0;
        // Every integer type, bit included, is fetched as a 64-bit signed value. A NULL and a
        // failed fetch both give an empty Value.
        if (!SQL_SUCCEEDED(SQLGetData(m_stmt, index, SQL_C_SBIGINT, &v, sizeof v, &indicator)) ||
            indicator == SQL_NULL_DATA)
            return {};
        return sqlserver::Value(static_cast<int64_t>(v));
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        double v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(m_stmt, index, SQL_C_DOUBLE, &v, sizeof v, &indicator)) ||
            indicator == SQL_NULL_DATA)
            return {};
        return sqlserver::Value(v);
    }
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
        bool isNull = false;
        const std::string text = readText(index, isNull);
        // The value is read as text so no precision is lost before decimalValue chooses between
        // integer and real.
        return isNull ? sqlserver::Value() : decimalValue(text);
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: {
        // ODBC's fraction is in billionths of a second, so a fraction of 123000000 is written as
        // ".123".
        SQL_TIMESTAMP_STRUCT t{};
        if (!SQL_SUCCEEDED(SQLGetData(m_stmt, index, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator)) ||
            indicator == SQL_NULL_DATA)
            return {};
        // As the local instance writes a datetime.
        return sqlserver::Value(fixedText("%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                                          t.hour, t.minute, t.second,
                                          static_cast<int>(t.fraction / 1000000)));
    }
    case SQL_TYPE_DATE:
    case SQL_DATE: {
        SQL_DATE_STRUCT d{};
        if (!SQL_SUCCEEDED(SQLGetData(m_stmt, index, SQL_C_TYPE_DATE, &d, sizeof d, &indicator)) ||
            indicator == SQL_NULL_DATA)
            return {};
        return sqlserver::Value(fixedText("%04d-%02d-%02d", d.year, d.month, d.day));
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        bool isNull = false;
        std::string bytes = readBytes(index, isNull);
        return isNull ? sqlserver::Value() : sqlserver::Value(std::move(bytes));
    }
    // Every type not listed above, character types included, comes through as UTF-8 text.
    default: {
        bool isNull = false;
        std::string text = readText(index, isNull);
        return isNull ? sqlserver::Value() : sqlserver::Value(std::move(text));
    }
    }
}

// Reads a long value in pieces of a buffer of Unit: each piece but the last fills the buffer, less the
// terminator ODBC writes after text. Gives false for NULL; failed is called when ODBC reports an error.
template <typename Unit, typename Failed>
bool readPieces(SQLHSTMT stmt, unsigned short index, SQLSMALLINT cType, std::basic_string<Unit>& value,
                Failed failed)
{
    // Wide text needs one unit of the buffer for ODBC's terminator, while binary needs none.
    const size_t terminator = cType == SQL_C_BINARY ? 0 : 1;
    // The buffer holds 8192 bytes: 4096 UTF-16 units, of which 4095 carry text, or 8192 bytes of
    // binary per piece.
    std::basic_string<Unit> buffer(8192 / sizeof(Unit), Unit{});
    const size_t room = buffer.size() - terminator;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(stmt, index, cType, buffer.data(),
                                        static_cast<SQLLEN>(buffer.size() * sizeof(Unit)), &indicator);
        if (rc == SQL_NO_DATA)
            break;
        // On an error the value keeps what was read so far and still counts as not NULL.
        if (!SQL_SUCCEEDED(rc)) {
            failed();
            break;
        }
        if (indicator == SQL_NULL_DATA)
            return false;
        // SQL_SUCCESS marks the last piece, while SQL_SUCCESS_WITH_INFO marks a truncated piece
        // whose buffer is full up to room.
        const bool whole = rc == SQL_SUCCESS;
        size_t got = room;
        // On the last piece the indicator gives the bytes that remained. For example, 10 wide
        // characters report 20, giving 10 units, and the min keeps the count within the buffer.
        if (whole && indicator != SQL_NO_TOTAL)
            got = std::min(room, static_cast<size_t>(indicator) / sizeof(Unit));
        else if (whole && terminator)
            got = std::char_traits<Unit>::length(buffer.data());
        value.append(buffer.data(), got);
        if (whole)
            break;
    }
    return true;
}

std::string ResultReader::readText(unsigned short index, bool& isNull)
{
    std::u16string text;
    // A NULL gives an empty string with isNull true, while an empty value gives an empty string
    // with isNull false.
    isNull = !readPieces(m_stmt, index, SQL_C_WCHAR, text, [this] { diagnostics(); });
    return isNull ? std::string() : sqlserver::utf16ToUtf8(text);
}

std::string ResultReader::readBytes(unsigned short index, bool& isNull)
{
    std::string bytes;
    isNull = !readPieces(m_stmt, index, SQL_C_BINARY, bytes, [this] { diagnostics(); });
    return isNull ? std::string() : bytes;
}

std::string ResultReader::typeText(const std::string& typeName, long long size, int digits)
{
    std::string name = sqlserver::toLower(typeName);
    // "int identity" and the like: the type is the first word.
    if (const size_t blank = name.find(' '); blank != std::string::npos)
        name.resize(blank);
    if (name == "decimal" || name == "numeric")
        return name + "(" + std::to_string(size) + "," + std::to_string(digits) + ")";
    const bool national = name == "nchar" || name == "nvarchar";
    if (name == "char" || name == "varchar" || name == "binary" || name == "varbinary" || national) {
        const long long limit = national ? 4000 : 8000;
        // For example, nvarchar of size 50 gives "nvarchar(50)", and a size of 0 or above the
        // limit gives "nvarchar(max)".
        return name + "(" + (size <= 0 || size > limit ? std::string("max") : std::to_string(size)) + ")";
    }
    return name;
}

sqlserver::Value ResultReader::decimalValue(const std::string& text)
{
    // For example, "12.000" has only zeros after the point, so its integral part "12" becomes the
    // integer 12. "-123.50" has a nonzero fraction and becomes the real -123.5.
    const size_t point = text.find('.');
    bool whole = true;
    if (point != std::string::npos)
        for (size_t i = point + 1; i < text.size(); ++i)
            whole = whole && text[i] == '0';
    // With no point in the text, substr takes the whole of it.
    const std::string integral = text.substr(0, point);
    // The sign is not counted as a digit. Up to 18 digits always fit a 64-bit integer, so
    // "-999999999999999999" stays an integer while a 19-digit value becomes a real.
    const size_t digits = integral.size() - (!integral.empty() && (integral[0] == '-' || integral[0] == '+'));
    if (whole && digits <= 18)
        return sqlserver::Value(static_cast<int64_t>(std::strtoll(integral.c_str(), nullptr, 10)));
    return sqlserver::Value(std::strtod(text.c_str(), nullptr));
}

} // namespace odbc
