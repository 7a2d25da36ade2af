#include "tds/TdsConnection.h"

#include "sqlserver/ConnectionString.h"
#include "tds/Login7.h"
#include "tds/Prelogin.h"
#include "tds/Results.h"
#include "tds/Text.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace tds {

using sqlserver::BatchResult;
using sqlserver::Session;
using sqlserver::Value;

namespace {

constexpr size_t kMaxMessage = 64u << 20;
constexpr uint32_t kProgramVersion = 0x0B000000 | 1; // 11.0.0.1 in LOGINACK and PRELOGIN

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "@P1 int, @P2 nvarchar(50) output" as names, types and output flags.
bool parseDeclarations(const std::string& text, std::vector<std::pair<std::string, std::string>>& out,
                       std::vector<bool>& output)
{
    out.clear();
    output.clear();
    std::vector<std::string> parts;
    int depth = 0;
    std::string cur;
    for (char c : text) {
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        if (c == ',' && depth == 0) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    for (std::string p : parts) {
        const size_t b = p.find_first_not_of(" \t\r\n");
        if (b == std::string::npos)
            continue;
        p = p.substr(b, p.find_last_not_of(" \t\r\n") - b + 1);
        if (p.empty() || p[0] != '@')
            return false;
        size_t end = 1;
        while (end < p.size() && !std::isspace(static_cast<unsigned char>(p[end])))
            ++end;
        std::string name = p.substr(0, end);
        std::string type = p.substr(end);
        const size_t tb = type.find_first_not_of(" \t\r\n");
        type = tb == std::string::npos ? std::string() : type.substr(tb);
        if (type.size() > 3 && lower(type.substr(0, 3)) == "as ")
            type = type.substr(3);
        bool isOutput = false;
        for (const char* suffix : {" output", " out"}) {
            const std::string s = suffix;
            if (type.size() > s.size() && lower(type.substr(type.size() - s.size())) == s) {
                type = type.substr(0, type.size() - s.size());
                isOutput = true;
                break;
            }
        }
        while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back())))
            type.pop_back();
        if (type.empty())
            return false;
        out.emplace_back(name, type);
        output.push_back(isOutput);
    }
    return true;
}

// The procedure a name calls, with any "sys." / "master.dbo." before it.
uint16_t procedureOfName(const std::string& name)
{
    std::string n = lower(name);
    const size_t dot = n.rfind('.');
    if (dot != std::string::npos)
        n = n.substr(dot + 1);
    if (n == "sp_executesql")
        return kSpExecuteSql;
    if (n == "sp_prepare")
        return kSpPrepare;
    if (n == "sp_execute")
        return kSpExecute;
    if (n == "sp_prepexec")
        return kSpPrepExec;
    if (n == "sp_unprepare")
        return kSpUnprepare;
    return 0;
}

const char* procedureName(uint16_t id)
{
    switch (id) {
    case kSpExecuteSql:
        return "sp_executesql";
    case kSpPrepare:
        return "sp_prepare";
    case kSpExecute:
        return "sp_execute";
    case kSpPrepExec:
        return "sp_prepexec";
    case kSpUnprepare:
        return "sp_unprepare";
    case kSpPrepExecRpc:
        return "sp_prepexecrpc";
    default:
        return "sp_cursor";
    }
}

// SQL Server's number for an informational message of the instance.
int infoNumber(const std::string& m)
{
    if (m.find(" percent processed.") != std::string::npos)
        return 3211;
    if (m.rfind("BACKUP DATABASE successfully processed", 0) == 0 ||
        m.rfind("RESTORE DATABASE successfully", 0) == 0)
        return 3014;
    return 0;
}

} // namespace

TdsConnection::TdsConnection(int fd, std::string peer, ServerShared& shared)
    : m_fd(fd), m_peer(std::move(peer)), m_shared(shared), m_socket(fd), m_stream(&m_socket),
      m_spid(shared.nextSpid++)
{
    if (m_spid < 51)
        m_spid = 51;
}

bool TdsConnection::send(const std::string& payload, uint8_t type)
{
    if (m_broken)
        return false;
    const std::string packets = packetize(type, payload, m_packetSize, m_spid);
    if (!m_stream->writeAll(packets.data(), packets.size()))
        m_broken = true;
    return !m_broken;
}

void TdsConnection::serve()
{
    // A login must end in time: a client that never finishes it does not hold a thread for ever.
    const auto ms = m_shared.options.loginTimeout.count();
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string why;
    if (!prelogin(why) || !login(why)) {
        if (!why.empty())
            m_shared.log("Connection closed during login: " + why + ". [CLIENT: " + m_peer + "]");
        return;
    }
    timeval none{0, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    m_session.setCommandTimeout(0); // clients time out themselves and send an attention
    m_session.setCancelCheck([this] { return cancelCheck(); });
    requests();
}

bool TdsConnection::prelogin(std::string& why)
{
    Message m;
    const ReadResult r = readMessage(*m_stream, m, 64 * 1024);
    if (r != ReadResult::Ok) {
        why = r == ReadResult::Closed ? "" : "the first message is malformed";
        return false;
    }
    if (m.type == kLogin7) {
        // A client that skips PRELOGIN speaks without encryption.
        if (m_shared.options.forceEncryption) {
            why = "the client does not encrypt and the server forces encryption";
            return false;
        }
        m_pending.push_back(std::move(m));
        return true;
    }
    if (m.type != kPrelogin) {
        why = "the client spoke a protocol other than TDS 7 (message type " + std::to_string(m.type) + ")";
        return false;
    }
    const auto req = parsePrelogin(m.payload);
    if (!req) {
        why = "the PRELOGIN message is malformed";
        return false;
    }
    const bool haveCert = m_shared.options.tls != nullptr;
    const auto agreed = negotiateEncryption(req->encryption, haveCert, m_shared.options.forceEncryption);
    const uint8_t answer = agreed ? *agreed : haveCert ? uint8_t{kEncryptReq} : uint8_t{kEncryptNotSup};
    if (!send(buildPreloginResponse(answer, kProgramVersion, 0), kTabularResult))
        return false;
    if (!agreed) {
        why = haveCert ? "the client cannot encrypt and the server forces encryption"
                       : "the client requires encryption and the server has no certificate";
        return false;
    }
    if (answer == kEncryptNotSup)
        return true;
    m_tls = std::make_unique<TlsStream>(*m_shared.options.tls, m_socket);
    if (!m_tls->handshake(m_spid, why))
        return false;
    m_stream = m_tls.get();
    if (answer == kEncryptOff) {
        // Only the login travels encrypted: read it now, then leave TLS.
        Message login;
        if (readMessage(*m_stream, login, 64 * 1024) != ReadResult::Ok) {
            why = "the encrypted login is malformed";
            return false;
        }
        m_pending.push_back(std::move(login));
        m_stream = &m_socket;
    }
    return true;
}

bool TdsConnection::login(std::string& why)
{
    Message m;
    if (!nextMessage(m, false))
        return false;
    if (m.type != kLogin7) {
        why = "the client sent message type " + std::to_string(m.type) + " where its login belongs";
        return false;
    }
    std::string error;
    const auto login = parseLogin7(m.payload, error);
    if (!login) {
        why = "the login record is malformed: " + error;
        return false;
    }
    const auto version = agreeVersion(login->tdsVersion);
    m_version = version.value_or(kTds71);
    TokenWriter w(m_version);
    auto refuse = [&](int number, int severity, const std::string& text, const std::string& reason) {
        writeError(w, number, severity, text);
        if (number != 18456)
            writeError(w, 18456, 14, "Login failed for user '" + login->userName + "'.");
        w.done(kTokenDone, kDoneError, 0, 0);
        send(w.data());
        m_shared.log("Login failed for user '" + login->userName + "'. Reason: " + reason +
                     " [CLIENT: " + m_peer + "]");
        return false;
    };
    if (!version)
        return refuse(18456, 14, "Login failed for user '" + login->userName + "'.",
                      "The client's TDS version is older than 7.1.");
    if (login->integratedSecurity && login->userName.empty())
        return refuse(18456, 14,
                      "Login failed. The login is from an untrusted domain and cannot be used with Windows "
                      "authentication.",
                      "Windows authentication is not available on this server.");
    // Attempts from an address that keeps failing wait before their password is even checked.
    const auto delay = m_shared.throttle.delayFor(m_peer);
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    const std::string database = login->database.empty() ? "master" : login->database;
    const std::string cs =
        "Provider=SQLOLEDB.1;Password=" + sqlserver::ConnectionString::quote(login->password) +
        ";User ID=" + sqlserver::ConnectionString::quote(login->userName) +
        ";Initial Catalog=" + sqlserver::ConnectionString::quote(database) + ";Data Source=.";
    if (!m_session.open(cs)) {
        const std::string& e = m_session.lastError();
        if (e.rfind("Cannot open database", 0) == 0) {
            m_shared.throttle.succeeded(m_peer);
            return refuse(4060, 11, e,
                          "Failed to open the explicitly specified database '" + database + "'.");
        }
        if (e.rfind("Login failed", 0) == 0) {
            m_shared.throttle.failed(m_peer);
            return refuse(18456, 14, "Login failed for user '" + login->userName + "'.",
                          "Password did not match that for the login provided.");
        }
        return refuse(18456, 14, "Login failed for user '" + login->userName + "'.", e);
    }
    m_shared.throttle.succeeded(m_peer);
    m_loginDatabase = m_session.currentDatabase();
    m_packetSize = login->packetSize == 0
                       ? kDefaultPacketSize
                       : std::clamp<size_t>(login->packetSize, kMinPacketSize, kMaxPacketSize);
    w.envChangeText(kEnvDatabase, m_loginDatabase, "master");
    w.message(false, 5701, 2, 0, "Changed database context to '" + m_loginDatabase + "'.", 0);
    w.envChangeBytes(kEnvCollation, std::string_view(kCollation, 5), "");
    w.envChangeText(kEnvLanguage, "us_english", "");
    w.message(false, 5703, 1, 0, "Changed language setting to us_english.", 0);
    w.loginAck("Microsoft SQL Server", kProgramVersion);
    w.envChangeText(kEnvPacketSize, std::to_string(m_packetSize), std::to_string(m_packetSize));
    w.done(kTokenDone, kDoneFinal, 0, 0);
    // The answer goes in packets of the default size; the new size applies from the next message on.
    const size_t agreedSize = m_packetSize;
    m_packetSize = kDefaultPacketSize;
    const bool sent = send(w.data());
    m_packetSize = agreedSize;
    return sent;
}

bool TdsConnection::nextMessage(Message& m, bool idle)
{
    if (!m_pending.empty()) {
        m = std::move(m_pending.front());
        m_pending.pop_front();
        return true;
    }
    if (idle) {
        // Wait for the client or for the server to stop, whichever comes first.
        while (!m_stream->buffered()) {
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_shared.stopFd, POLLIN, 0}};
            const int r = ::poll(p, 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || p[1].revents)
                return false;
            if (p[0].revents)
                break;
        }
    }
    const ReadResult r = readMessage(*m_stream, m, kMaxMessage);
    if (r == ReadResult::TooLarge)
        m_shared.log("Connection closed: a request of more than " + std::to_string(kMaxMessage >> 20) +
                     " MB. [CLIENT: " + m_peer + "]");
    else if (r == ReadResult::Invalid)
        m_shared.log("Connection closed: a packet header no client sends. [CLIENT: " + m_peer + "]");
    return r == ReadResult::Ok;
}

bool TdsConnection::cancelCheck()
{
    if (m_attention)
        return true;
    // The socket is looked at once a millisecond at most: the check comes before every statement.
    const auto now = std::chrono::steady_clock::now();
    if (!m_stream->buffered() && now - m_lastCancelLook < std::chrono::milliseconds(1))
        return false;
    m_lastCancelLook = now;
    if (!m_stream->readable())
        return false;
    Message m;
    if (readMessage(*m_stream, m, kMaxMessage) != ReadResult::Ok) {
        // The client is gone: nobody waits for the rest of the batch.
        m_broken = true;
        return true;
    }
    if (m.type == kAttention) {
        m_attention = true;
        return true;
    }
    m_pending.push_back(std::move(m));
    return false;
}

void TdsConnection::requests()
{
    Message m;
    while (!m_broken && !(m_shared.stopping && m_pending.empty()) && nextMessage(m, true)) {
        m_attention = false;
        m_lastCancelLook = std::chrono::steady_clock::now();
        std::string_view payload = m.payload;
        switch (m.type) {
        case kSqlBatch:
        case kRpc:
        case kTransactionManager: {
            // From TDS 7.2 on, requests begin with ALL_HEADERS.
            if ((m_version >> 24) >= 0x72 && !skipAllHeaders(payload)) {
                m_shared.log("Connection closed: a request whose headers are malformed. [CLIENT: " + m_peer +
                             "]");
                return;
            }
            TokenWriter w(m_version);
            if (m.status & (kStatusResetConnection | kStatusResetConnectionSkipTran))
                resetConnection(w); // acknowledged in front of the answer
            if (m.type == kSqlBatch)
                sqlBatch(w, payload);
            else if (m.type == kRpc)
                rpcRequest(w, payload);
            else
                transactionManager(w, payload);
            break;
        }
        case kAttention: {
            // A cancel that came after its request was answered: acknowledge it.
            TokenWriter w(m_version);
            w.done(kTokenDone, kDoneAttn, 0, 0);
            send(w.data());
            break;
        }
        default:
            m_shared.log("Connection closed: message type " + std::to_string(m.type) +
                         " is not served after the login. [CLIENT: " + m_peer + "]");
            return;
        }
    }
}

void TdsConnection::resetConnection(TokenWriter& w)
{
    if (m_session.transactionLevel() > 0)
        m_session.run("rollback transaction");
    if (!sqlserver::equalsIgnoreCase(m_session.currentDatabase(), m_loginDatabase))
        m_session.run("use [" + m_loginDatabase + "]");
    m_prepared.clear();
    w.envChangeText(kEnvResetAck, "", "");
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
    for (size_t i = 0; i < r.sequence.size(); ++i) {
        const auto& item = r.sequence[i];
        switch (item.kind) {
        case BatchResult::Item::Rows: {
            writeResultSet(w, r.resultSets[item.index]);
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
                w.message(false, infoNumber(r.messages[item.index]), 1, 0, r.messages[item.index], 1);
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
}

BatchResult TdsConnection::runBatch(TokenWriter& w, const std::string& text,
                                    const std::vector<Session::Parameter>& params, bool inProc)
{
    const std::string oldDb = m_session.currentDatabase();
    const int oldTran = m_session.transactionLevel();
    BatchResult r = m_session.run(text, params);
    writeResult(w, r, inProc);
    const std::string t = lower(text);
    const bool rolledBack = t.find("rollback") != std::string::npos || !r.ok;
    writeStateChanges(w, oldDb, oldTran, rolledBack);
    return r;
}

void TdsConnection::sqlBatch(TokenWriter& w, std::string_view payload)
{
    std::string text;
    if (!ucs2ToUtf8(payload, text)) {
        writeError(w, 102, 15, "The batch is not valid UCS-2 text.");
        w.done(kTokenDone, kDoneMore | kDoneError, 0, 0);
    } else {
        runBatch(w, text, {}, false);
    }
    respond(w);
    if (!m_session.isOpen())
        m_broken = true;
}

void TdsConnection::transactionManager(TokenWriter& w, std::string_view payload)
{
    ByteReader r(payload);
    const uint16_t request = r.u16();
    std::string text;
    switch (request) {
    case 5: // begin
        text = "begin transaction";
        break;
    case 7:
    case 8: { // commit, rollback (and begin again when asked)
        r.bVarchar();
        const uint8_t flags = r.u8();
        text = request == 7 ? "commit transaction" : "rollback transaction";
        if (flags & 0x01)
            text += "; begin transaction";
        break;
    }
    default:
        break;
    }
    if (r.failed() || text.empty()) {
        writeError(w, 8509, 16,
                   "The transaction-manager request " + std::to_string(request) +
                       " is not supported by this server.");
        w.done(kTokenDone, kDoneMore | kDoneError, 0, 0);
    } else {
        const std::string oldDb = m_session.currentDatabase();
        const int oldTran = m_session.transactionLevel();
        const BatchResult res = m_session.run(text);
        for (size_t i = 0; i < res.errors.size(); ++i) {
            const auto d = i < res.errorDetails.size() ? res.errorDetails[i] : BatchResult::ErrorDetail{};
            writeError(w, d.number, d.severity, res.errors[i], d.line);
        }
        if (request != 5 && oldTran > 0) {
            // The old transaction ends even when a new one begins at once.
            w.envChangeBytes(request == 8 ? kEnvRollbackTran : kEnvCommitTran, "", transactionDescriptor());
            if (m_session.transactionLevel() > 0) {
                ++m_transactionId;
                w.envChangeBytes(kEnvBeginTran, transactionDescriptor(), "");
            }
        } else {
            writeStateChanges(w, oldDb, oldTran, request == 8);
        }
        w.done(kTokenDone, res.ok ? kDoneMore : kDoneMore | kDoneError, 0, 0);
    }
    respond(w);
}

void TdsConnection::rpcRequest(TokenWriter& w, std::string_view payload)
{
    std::vector<RpcCall> calls;
    std::string error;
    if (!parseRpcRequest(payload, (m_version >> 24) >= 0x72, calls, error)) {
        writeError(w, 8009, 16,
                   "The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is "
                   "incorrect: " +
                       error + ".");
        w.done(kTokenDoneProc, kDoneMore | kDoneError, 0, 0);
        respond(w, kTokenDoneProc);
        return;
    }
    for (size_t i = 0; i < calls.size() && !m_attention; ++i)
        callProcedure(w, calls[i], i + 1 == calls.size());
    respond(w, kTokenDoneProc);
}

bool TdsConnection::executePrepared(TokenWriter& w, const Prepared& p, const std::vector<RpcParam>& values,
                                    size_t first, bool byName)
{
    std::vector<Session::Parameter> params;
    std::vector<int> source(p.params.size(), -1); // index into values of each declared parameter
    size_t position = first;
    for (size_t k = 0; k < p.params.size(); ++k) {
        if (byName) {
            for (size_t j = first; j < values.size(); ++j)
                if (!values[j].name.empty() && sqlserver::equalsIgnoreCase(values[j].name, p.params[k].first))
                    source[k] = static_cast<int>(j);
        }
        if (source[k] < 0 && position < values.size() && (values[position].name.empty() || !byName))
            source[k] = static_cast<int>(position++);
        else if (source[k] < 0 && position < values.size() && byName)
            source[k] = -1;
        Session::Parameter sp;
        sp.name = p.params[k].first.substr(1);
        sp.type = p.params[k].second;
        if (source[k] >= 0)
            sp.value = values[static_cast<size_t>(source[k])].value;
        params.push_back(std::move(sp));
    }
    const BatchResult r = runBatch(w, p.statement, params, true);
    w.returnStatus(r.ok ? 0 : 1);
    // Output parameters come back in RETURNVALUE tokens.
    for (size_t k = 0; k < p.params.size(); ++k) {
        if (!p.output[k] || source[k] < 0 || !values[static_cast<size_t>(source[k])].output)
            continue;
        const Value v = m_session.variableValue(p.params[k].first.substr(1)).value_or(Value());
        const ColumnPlan plan = planColumn(lower(p.params[k].second), {{v}}, 0, m_version);
        ByteWriter& out = w.out();
        out.u8(kTokenReturnValue);
        out.u16(static_cast<uint16_t>(source[k]));
        out.bVarchar(utf8ToUcs2(p.params[k].first));
        out.u8(0x01);
        if (w.atLeast72())
            out.u32(0);
        else
            out.u16(0);
        out.u16(0x0001);
        writeTypeInfo(out, plan, w.atLeast72());
        writeValue(out, plan, v);
    }
    return r.ok;
}

bool TdsConnection::callProcedure(TokenWriter& w, const RpcCall& call, bool last)
{
    const uint16_t proc = call.procId ? call.procId : procedureOfName(call.procName);
    const std::vector<RpcParam>& ps = call.params;
    const uint16_t more = last ? kDoneFinal : kDoneMore;
    auto fail = [&](int number, int severity, const std::string& text) {
        writeError(w, number, severity, text);
        w.returnStatus(1);
        w.done(kTokenDoneProc, more | kDoneError, 0, 0);
        return false;
    };
    auto textParam = [&](size_t i) { return i < ps.size() ? ps[i].value.toString() : std::string(); };
    auto intParam = [&](size_t i) -> std::optional<int32_t> {
        if (i >= ps.size() || ps[i].value.isNull())
            return std::nullopt;
        return static_cast<int32_t>(ps[i].value.toInt());
    };
    Prepared p;
    bool ok = true;
    switch (proc) {
    case kSpExecuteSql: {
        if (ps.empty())
            return fail(201, 16,
                        "Procedure or function 'sp_executesql' expects parameter '@statement', which was not "
                        "supplied.");
        p.statement = textParam(0);
        if (ps.size() > 1 && !parseDeclarations(textParam(1), p.params, p.output))
            return fail(102, 15, "Incorrect syntax near '" + textParam(1) + "'.");
        ok = executePrepared(w, p, ps, 2, true);
        break;
    }
    case kSpPrepare:
    case kSpPrepExec: {
        if (ps.size() < 3)
            return fail(201, 16,
                        std::string("Procedure or function '") + procedureName(proc) +
                            "' expects parameter '@stmt', which was not supplied.");
        p.statement = textParam(2);
        if (!parseDeclarations(textParam(1), p.params, p.output))
            return fail(102, 15, "Incorrect syntax near '" + textParam(1) + "'.");
        if (m_prepared.size() >= 10000)
            m_prepared.erase(m_prepared.begin());
        const int32_t handle = m_nextHandle++;
        m_prepared[handle] = p;
        if (proc == kSpPrepExec) {
            ok = executePrepared(w, p, ps, 3, false);
        } else {
            w.returnStatus(0);
        }
        w.returnValueInt(0, ps[0].name, handle);
        break;
    }
    case kSpExecute: {
        const auto handle = intParam(0);
        const auto it = handle ? m_prepared.find(*handle) : m_prepared.end();
        if (it == m_prepared.end())
            return fail(8179, 16,
                        "Could not find prepared statement with handle " +
                            (handle ? std::to_string(*handle) : std::string("NULL")) + ".");
        ok = executePrepared(w, it->second, ps, 1, false);
        break;
    }
    case kSpUnprepare: {
        const auto handle = intParam(0);
        if (handle)
            m_prepared.erase(*handle);
        w.returnStatus(0);
        break;
    }
    default:
        return fail(2812, 16,
                    "Could not find stored procedure '" +
                        (call.procId ? std::string(procedureName(call.procId)) : call.procName) + "'.");
    }
    w.done(kTokenDoneProc, static_cast<uint16_t>(more | (ok ? 0 : kDoneError)), 0, 0);
    return ok;
}

} // namespace tds
