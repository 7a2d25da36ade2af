#include "tds/TdsConnection.h"

#include <sys/socket.h>
#include <sys/time.h>

namespace tds {

TdsConnection::TdsConnection(int fd, std::string peer, ServerShared& shared)
    : m_fd(fd), m_peer(std::move(peer)), m_shared(shared), m_socket(fd), m_stream(&m_socket),
      m_spid(static_cast<uint16_t>(m_session.sessionId()))
{}

void TdsConnection::serve()
{
    // A login must end in time: a client that never finishes it does not hold a thread for ever.
    const auto ms = m_shared.options.loginTimeout.count();
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string why;
    // The whole login has a deadline: the server shuts the socket of a login that outlives it.
    m_loginDeadline = std::chrono::steady_clock::now() + m_shared.options.loginTimeout;
    m_shared.loginStarted(m_fd, m_peer); // the server registers it on accepting; kept when it has
    if (m_shared.stopping)
        m_state = LoginState::Closed;
    while (m_state == LoginState::Prelogin || m_state == LoginState::Login) {
        const bool ok = m_state == LoginState::Prelogin ? prelogin(why) : login(why);
        if (!ok)
            m_state = LoginState::Closed;
        else
            m_state = m_state == LoginState::Prelogin ? LoginState::Login : LoginState::LoggedIn;
    }
    m_shared.loginEnded(m_fd);
    if (m_state == LoginState::Closed) {
        if (!why.empty())
            m_shared.log("Connection closed during login: " + why + ". [CLIENT: " + m_peer + "]");
        return;
    }
    timeval none{0, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    m_session.setCommandTimeout(0); // clients time out themselves and send an attention
    m_session.setCancelCheck([this] { return cancelCheck(); });
    requests();
    m_state = LoginState::Closed;
}

} // namespace tds
