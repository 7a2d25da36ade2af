// Runs one batch on an ODBC statement handle and reads all it gives, in the order it comes: result sets
// with their columns' SQL Server types, row counts, informational messages (each handed to the
// info-message handler as soon as it is read) and errors with their numbers.
#pragma once

#include "sqlserver/Connection.h"

#include <functional>
#include <string>

namespace odbc {

struct DiagRecord;

class ResultReader
{
public:
    using InfoHandler = std::function<void(const std::string&)>;

    ResultReader(void* stmt, sqlserver::BatchResult& out, const InfoHandler& handler);

    void execute(const std::string& batch);
    // The server or the network went away while reading: the connection is of no more use.
    bool linkLost() const { return m_linkLost; }

    // The SQL Server type of a column as a table declares it ("varchar(50)", "decimal(18,2)", "int")
    // from the driver's type name, size and digits.
    static std::string typeText(const std::string& typeName, long long size, int digits);
    // A decimal, numeric or money value as the driver writes it: an integer when it has no fraction,
    // else a real.
    static sqlserver::Value decimalValue(const std::string& text);

private:
    struct Column
    {
        short sqlType = 0;
        long long size = 0;
        short digits = 0;
    };

    // Reads the records the last call left; false when a record says the batch cannot go on.
    bool diagnostics();
    void add(const DiagRecord& record);
    void readResultSet(short columns);
    sqlserver::Value readValue(unsigned short index, const Column& column);
    std::string readText(unsigned short index, bool& isNull);
    std::string readBytes(unsigned short index, bool& isNull);
    void rowCount(long long count);
    // The "(n rows affected)" note of a statement or a result set.
    void rowCountNote(long long count);

    void* m_stmt;
    sqlserver::BatchResult& m_out;
    const InfoHandler& m_handler;
    bool m_linkLost = false;
};

} // namespace odbc
