// Bulk load on a connection: INSERT BULK (in TdsDispatch.cpp) names the target; the BULKLOADBCP message
// brings the rows, which go into the table in one transaction through one INSERT prepared once.
#include "tds/TdsConnection.h"

namespace tds {

using sqlserver::BatchResult;
using sqlserver::Session;

void TdsConnection::bulkLoad(TokenWriter& w, std::string_view payload)
{
    BulkRows rows;
    std::string error;
    bool ok = false;
    uint64_t inserted = 0;
    if (!m_bulk)
        writeError(w, 4804, 16,
                   "While reading current row from host, a premature end-of-message was encountered.");
    else if (!parseBulkRows(payload, (m_version >> 24) >= 0x72, rows, error))
        writeError(w, 4804, 16, "The bulk load data cannot be read: " + error + ".");
    else
        ok = insertRows(w, rows, inserted);
    m_bulk.reset();
    w.done(kTokenDone, ok ? kDoneCount : kDoneError, 0, inserted);
    respond(w);
}

bool TdsConnection::insertRows(TokenWriter& w, const BulkRows& rows, uint64_t& inserted)
{
    // The rows go in with the table's database current (a database opens only outside a transaction);
    // the client's own current database is back afterwards.
    const std::string current = m_session.currentDatabase();
    const bool elsewhere =
        !m_bulk->database.empty() && !sqlserver::equalsIgnoreCase(m_bulk->database, current);
    if (elsewhere) {
        const BatchResult used = m_session.run("use " + sqlserver::quoteName(m_bulk->database));
        if (!used.ok) {
            writeError(w, used.errorDetails.empty() ? 911 : used.errorDetails.front().number, 16, used.error);
            return false;
        }
    }
    const bool ok = insertInTransaction(w, rows, inserted);
    if (elsewhere)
        m_session.run("use " + sqlserver::quoteName(current));
    return ok;
}

bool TdsConnection::insertInTransaction(TokenWriter& w, const BulkRows& rows, uint64_t& inserted)
{
    // One INSERT of a row, prepared once and run for every row of the message.
    std::string list, values;
    std::vector<Session::Parameter> params;
    for (size_t c = 0; c < rows.names.size(); ++c) {
        list += (c ? ", " : "") + sqlserver::quoteName(rows.names[c]);
        values += (c ? ", @b" : "@b") + std::to_string(c);
        // A column whose every value is NULL has no type of its own.
        params.push_back({"b" + std::to_string(c), rows.types[c].empty() ? "int" : rows.types[c], {}});
    }
    const std::string text = "insert into " + m_bulk->table + " (" + list + ") values (" + values + ")";
    const bool own = m_session.transactionLevel() == 0;
    if (own)
        m_session.run("begin transaction");
    const BatchResult r = m_session.runForEachRow(text, params, rows.rows);
    const bool ok = r.ok && !r.cancelled;
    if (!r.ok) {
        const int number = r.errorDetails.empty() ? 4804 : r.errorDetails.front().number;
        const int severity = r.errorDetails.empty() ? 16 : r.errorDetails.front().severity;
        writeError(w, number, severity, r.error);
    }
    if (own)
        m_session.run(ok ? "commit transaction" : "rollback transaction");
    inserted = ok ? rows.rows.size() : 0;
    return ok;
}

} // namespace tds
