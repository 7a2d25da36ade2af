#pragma once

#include "sqlserver/Connection.h"

#include <vector>

namespace sqlserver {

// Takes the rows of a batch's result sets as its statements produce them, in place of the BatchResult:
// the network server, whose clients read a result while it comes, with memory bounded whatever its size.
// The result set's Rows item then holds its columns only and is marked streamed.
class RowSink
{
public:
    virtual ~RowSink() = default;
    // A result set begins: its columns and types (no rows). soFar holds what the batch produced before it.
    virtual void begin(const BatchResult& soFar, const Recordset& columns) = 0;
    // One row; a SqlError thrown here fails the statement.
    virtual void row(const std::vector<Value>& values) = 0;
    // After the last row, and after a failure part way.
    virtual void end() = 0;
    // A statement ended; soFar holds what the batch produced up to it, for the sink to send when it sees fit.
    virtual void statementEnd(const BatchResult& soFar) { (void)soFar; }
    // RAISERROR ... WITH NOWAIT: what the batch produced goes to the client as the statement ends.
    virtual void flushAtStatementEnd() {}
};

} // namespace sqlserver
