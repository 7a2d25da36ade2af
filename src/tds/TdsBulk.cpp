// Bulk load on a connection: INSERT BULK (in TdsDispatch.cpp) names the target; the BULKLOADBCP message
// brings the rows, which go into the table in one transaction, in statements of many rows each.
#include "tds/TdsConnection.h"

#include <algorithm>

namespace tds {

using sqlserver::BatchResult;
using sqlserver::Session;

// Rows per INSERT: enough to spread the statement's own cost, few enough that SQLite's lookup of
// parameters by position, which walks its list of names, stays cheap.
constexpr size_t kParametersPerStatement = 120;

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
    const size_t columns = rows.names.size();
    std::string list;
    for (const std::string& name : rows.names)
        list += (list.empty() ? "" : ", ") + sqlserver::quoteName(name);
    std::vector<std::string> types = rows.types;
    for (std::string& t : types)
        if (t.empty())
            t = "int"; // a column whose every value is NULL
    const size_t perStatement = std::max<size_t>(1, kParametersPerStatement / columns);
    const bool own = m_session.transactionLevel() == 0;
    if (own)
        m_session.run("begin transaction");
    bool ok = true;
    for (size_t first = 0; first < rows.rows.size() && ok; first += perStatement) {
        const size_t n = std::min(perStatement, rows.rows.size() - first);
        std::string text = "insert into " + m_bulk->table + " (" + list + ") values ";
        std::vector<Session::Parameter> params;
        params.reserve(n * columns);
        for (size_t i = 0; i < n; ++i) {
            text += i ? ", (" : "(";
            for (size_t c = 0; c < columns; ++c) {
                const std::string name = "b" + std::to_string(i * columns + c);
                text += (c ? ", @" : "@") + name;
                params.push_back({name, types[c], rows.rows[first + i][c]});
            }
            text += ")";
        }
        const BatchResult r = m_session.run(text, params);
        if (!r.ok) {
            ok = false;
            const int number = r.errorDetails.empty() ? 4804 : r.errorDetails.front().number;
            const int severity = r.errorDetails.empty() ? 16 : r.errorDetails.front().severity;
            writeError(w, number, severity, r.error);
        }
    }
    if (own)
        m_session.run(ok ? "commit transaction" : "rollback transaction");
    inserted = ok ? rows.rows.size() : 0;
    return ok;
}

} // namespace tds
