// PRELOGIN (and TLS) and LOGIN7: the client's login against the instance.
#include "sqlserver/ConnectionString.h"
#include "tds/Login7.h"
#include "tds/Prelogin.h"
#include "tds/TdsConnection.h"

#include <sys/socket.h>

#include <algorithm>
#include <thread>

namespace tds {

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
    if (m_refuseAsFull)
        return refuse(17809, 20,
                      "Could not connect because the maximum number of '" + std::to_string(*m_refuseAsFull) +
                          "' user connections has already been reached. The system administrator can raise "
                          "the limit of open files of ruvir-sqlservr (LimitNOFILE of its service). The "
                          "connection has been closed.",
                      "The server holds its most connections.");
    // A password is checked once the attempt is admitted: at once, unless the address's wrong guesses
    // are holding their places. From here on the login is no longer one a full server may close to make
    // room.
    m_shared.loginChecking(m_fd);
    if (!m_shared.throttle.admit(m_peer, m_loginDeadline, [this] { return m_shared.loginGone(m_fd); }))
        return refuse(18456, 14, "Login failed for user '" + login->userName + "'.",
                      "The login's time ran out while the address's attempts were slowed.");
    const std::string database = login->database.empty() ? "master" : login->database;
    const std::string cs =
        "Provider=SQLOLEDB.1;Password=" + sqlserver::ConnectionString::quote(login->password) +
        ";User ID=" + sqlserver::ConnectionString::quote(login->userName) +
        ";Initial Catalog=" + sqlserver::ConnectionString::quote(database) + ";Data Source=." +
        ";Workstation ID=" + sqlserver::ConnectionString::quote(login->hostName) +
        ";Application Name=" + sqlserver::ConnectionString::quote(login->appName);
    bool opened = false;
    std::string e;
    try {
        opened = m_session.open(cs);
        e = opened ? std::string() : m_session.lastError();
    } catch (...) {
        m_shared.throttle.succeeded(m_peer); // the check's slot goes back whatever happened
        throw;
    }
    const bool wrongPassword = !opened && e.rfind("Login failed", 0) == 0;
    // A wrong guess holds its connection for its penalty before it is answered; anything else goes now.
    if (wrongPassword)
        m_shared.throttle.failed(m_peer, m_loginDeadline);
    else
        m_shared.throttle.succeeded(m_peer);
    if (!opened) {
        if (e.rfind("Cannot open database", 0) == 0)
            return refuse(4060, 11, e,
                          "Failed to open the explicitly specified database '" + database + "'.");
        if (wrongPassword)
            return refuse(18456, 14, "Login failed for user '" + login->userName + "'.",
                          "Password did not match that for the login provided.");
        return refuse(18456, 14, "Login failed for user '" + login->userName + "'.", e);
    }
    m_loginDatabase = m_session.currentDatabase();
    m_spid = static_cast<uint16_t>(m_session.sessionId());
    // KILL of this session from another ends its connection, also while it waits for its next request.
    m_session.setKillHandler([fd = m_fd] { ::shutdown(fd, SHUT_RDWR); });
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

} // namespace tds
