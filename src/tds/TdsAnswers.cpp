// What a request produced, as the tokens of its answer: result sets, messages, state changes, DONEs.
#include "sqlserver/text/Strings.h"
#include "tds/Results.h"
#include "tds/TdsConnection.h"

namespace tds {

using sqlserver::BatchResult;
using Session = sqlserver::LocalSession;

bool TdsConnection::send(const std::string& payload, uint8_t type)
{
    if (m_broken)
        return false;
    const std::string packets = packetize(type, payload, m_packetSize, m_spid, m_packetNumber, true);
    m_packetNumber = 1;
    if (!m_stream->writeAll(packets.data(), packets.size()))
        m_broken = true;
    return !m_broken;
}

void TdsConnection::writeError(TokenWriter& w, int number, int severity, const std::string& text, int line)
{
    w.message(true, number, 1, severity, text, line);
}

void TdsConnection::respond(TokenWriter& w, uint8_t doneToken)
{
    if (!w.lastTokenIsDone() || !w.finishLastDone())
        w.done(doneToken, kDoneFinal, 0, 0);
    send(w.data());
    if (m_attention) {
        // A cancel is acknowledged in a message of its own after the request's answer, which the
        // client discards.
        TokenWriter ack(m_version);
        ack.done(kTokenDone, kDoneAttn, 0, 0);
        send(ack.data());
    }
}

std::string TdsConnection::transactionDescriptor() const
{
    std::string d(8, '\0');
    for (int i = 0; i < 8; ++i)
        d[static_cast<size_t>(i)] = static_cast<char>((m_transactionId >> (8 * i)) & 0xFF);
    return d;
}

void TdsConnection::writeStateChanges(TokenWriter& w, const std::string& oldDb, int oldTran, bool rolledBack)
{
    const std::string db = m_session.currentDatabase();
    if (!db.empty() && db != oldDb) {
        w.envChangeText(kEnvDatabase, db, oldDb);
        w.message(false, 5701, 1, 0, "Changed database context to '" + db + "'.", 1);
    }
    const int tran = m_session.transactionLevel();
    if (oldTran == 0 && tran > 0) {
        ++m_transactionId;
        w.envChangeBytes(kEnvBeginTran, transactionDescriptor(), "");
    } else if (oldTran > 0 && tran == 0) {
        w.envChangeBytes(rolledBack ? kEnvRollbackTran : kEnvCommitTran, "", transactionDescriptor());
    }
}

void TdsConnection::writeResult(TokenWriter& w, const BatchResult& r, bool inProc)
{
    const uint8_t done = inProc ? kTokenDoneInProc : kTokenDone;
    for (size_t i = m_streaming.written; i < r.sequence.size(); ++i) {
        const auto& item = r.sequence[i];
        switch (item.kind) {
        case BatchResult::Item::Rows: {
            if (!item.streamed)
                writeResultSet(w, r.resultSets[item.index]);
            m_streaming.resultWritten = true;
            // The row count note that follows a result set belongs to its DONE.
            if (i + 1 < r.sequence.size() && r.sequence[i + 1].kind == BatchResult::Item::Message &&
                r.messageRowCounts[r.sequence[i + 1].index] >= 0) {
                ++i;
                w.done(done, kDoneMore | kDoneCount, 0xC1,
                       static_cast<uint64_t>(r.messageRowCounts[r.sequence[i].index]));
            } else {
                w.done(done, kDoneMore, 0xC1, 0);
            }
            break;
        }
        case BatchResult::Item::Message: {
            const int64_t count =
                item.index < r.messageRowCounts.size() ? r.messageRowCounts[item.index] : -1;
            if (count >= 0)
                w.done(done, kDoneMore | kDoneCount, 0xC3, static_cast<uint64_t>(count));
            else
                w.message(false, item.index < r.messageNumbers.size() ? r.messageNumbers[item.index] : 0, 1,
                          0, r.messages[item.index], 1);
            break;
        }
        case BatchResult::Item::Error: {
            const auto d =
                item.index < r.errorDetails.size() ? r.errorDetails[item.index] : BatchResult::ErrorDetail{};
            w.message(true, d.number, d.state, d.severity, r.errors[item.index], d.line);
            w.done(done, kDoneMore | kDoneError, 0, 0);
            break;
        }
        }
    }
    m_streaming.written = r.sequence.size();
}

BatchResult TdsConnection::runBatch(TokenWriter& w, const std::string& text,
                                    const std::vector<Session::Parameter>& params, bool inProc)
{
    const std::string oldDb = m_session.currentDatabase();
    const int oldTran = m_session.transactionLevel();
    m_streaming = Streaming{};
    m_streaming.w = &w;
    m_streaming.inProc = inProc;
    m_session.setRowSink(this);
    BatchResult r = m_session.run(text, params);
    m_session.setRowSink(nullptr);
    writeResult(w, r, inProc);
    m_streaming = Streaming{};
    // Only a transaction that ended asks whether it was rolled back; the session says which way it ended.
    const bool ended = oldTran > 0 && m_session.transactionLevel() == 0;
    const bool rolledBack = ended && r.transactionRolledBack;
    writeStateChanges(w, oldDb, oldTran, rolledBack);
    return r;
}

} // namespace tds
