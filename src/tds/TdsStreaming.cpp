// Result sets sent while the statement that produces them runs.
#include "tds/TdsConnection.h"

namespace tds {

using sqlserver::BatchResult;
using sqlserver::Recordset;
using sqlserver::Value;

namespace {

// The rows kept to plan the column types from: a result that ends within them goes out exactly as a
// whole one would; a longer one is planned from them and its types widened where only values tell.
constexpr size_t kPlanRows = 1000;
constexpr size_t kPlanBytes = 256 * 1024;
// Whole packets are sent once this much is written.
constexpr size_t kSendBytes = 32 * 1024;

size_t bytesOf(const std::vector<Value>& row)
{
    size_t n = 16 * row.size();
    for (const Value& v : row)
        if (v.isText())
            n += v.toString().size();
    return n;
}

} // namespace

void TdsConnection::begin(const BatchResult& soFar, const Recordset& columns)
{
    // What the batch produced before this result set goes first.
    writeResult(*m_streaming.w, soFar, m_streaming.inProc);
    m_streaming.head = columns;
    m_streaming.head.rows.clear();
    m_streaming.headBytes = 0;
    m_streaming.plans.clear();
}

void TdsConnection::row(const std::vector<Value>& values)
{
    TokenWriter& w = *m_streaming.w;
    if (m_streaming.plans.empty()) {
        m_streaming.head.rows.push_back(values);
        m_streaming.headBytes += bytesOf(values);
        if (m_streaming.head.rows.size() < kPlanRows && m_streaming.headBytes < kPlanBytes)
            return;
        startStreaming(planColumns(m_streaming.head, m_version, true));
        return;
    }
    writeRow(w, m_streaming.plans, values, true);
    if (w.data().size() >= kSendBytes)
        sendPart(w);
}

void TdsConnection::startStreaming(const std::vector<ColumnPlan>& plans)
{
    TokenWriter& w = *m_streaming.w;
    m_streaming.plans = plans;
    writeColumnMetadata(w, m_streaming.head.columns, plans);
    for (const auto& r : m_streaming.head.rows)
        writeRow(w, plans, r, false);
    m_streaming.head.rows.clear();
    m_streaming.head.rows.shrink_to_fit();
    sendPart(w);
}

void TdsConnection::end()
{
    if (m_streaming.plans.empty() && !m_streaming.head.columns.empty())
        writeResultSet(*m_streaming.w, m_streaming.head); // all of it came within the first rows
    m_streaming.resultWritten = true;
    m_streaming.head = Recordset{};
    m_streaming.plans.clear();
}

void TdsConnection::statementEnd(const BatchResult& soFar)
{
    writeResult(*m_streaming.w, soFar, m_streaming.inProc);
    if (m_streaming.flushRequested)
        flushAnswer();
    else if (m_streaming.resultWritten && !m_streaming.pendingSince)
        m_streaming.pendingSince = std::chrono::steady_clock::now();
}

void TdsConnection::flushPending()
{
    // A batch that ends at once sends its answer whole, as one message whose last DONE ends it.
    constexpr auto kPendingAtMost = std::chrono::milliseconds(20);
    if (m_streaming.w && m_streaming.pendingSince &&
        std::chrono::steady_clock::now() - *m_streaming.pendingSince >= kPendingAtMost)
        flushAnswer();
}

void TdsConnection::flushAnswer()
{
    TokenWriter& w = *m_streaming.w;
    m_streaming.resultWritten = m_streaming.flushRequested = false;
    m_streaming.pendingSince.reset();
    if (m_broken || w.data().empty())
        return;
    const std::string packets =
        packetize(kTabularResult, w.data(), m_packetSize, m_spid, m_packetNumber, false);
    if (!m_stream->writeAll(packets.data(), packets.size()))
        m_broken = true;
    w.discardFront(w.data().size());
}

void TdsConnection::sendPart(TokenWriter& w)
{
    const size_t room = std::max(m_packetSize, kMinPacketSize) - kHeaderSize;
    if (m_broken || w.data().size() <= room)
        return;
    // At least one byte stays for the message's last packet.
    const size_t n = (w.data().size() - 1) / room * room;
    const std::string packets = packetize(kTabularResult, std::string_view(w.data()).substr(0, n),
                                          m_packetSize, m_spid, m_packetNumber, false);
    if (!m_stream->writeAll(packets.data(), packets.size()))
        m_broken = true;
    w.discardFront(n);
}

} // namespace tds
