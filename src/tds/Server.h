// The TDS server: listens on the configured address and port and serves each client on a thread of
// its own with a session of the local instance, up to a bound on connections. stop() (safe from a
// signal handler) closes idle connections at once and lets running batches finish and answer first.
#pragma once

#include "tds/ServerShared.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tds {

class Server
{
public:
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; false with a reason (the port is taken, the address is not this machine's).
    bool listen(std::string& error);
    int port() const { return m_port; }
    const std::string& address() const { return m_shared->options.listenAddress; }

    // Accepts and serves until stop(); returns when every connection has ended.
    void run();
    // Ends run(): from any thread or a signal handler.
    void stop();
    size_t connections() const { return m_active.load(); }
    // The most sessions served at once: maxConnections, or fewer where the descriptor limit is lower.
    size_t capacity() const;

private:
    void serveClient(int fd, std::string peer, bool refuse);
    // Closes the logins whose time is over (all of them when the server stops); the time until the next
    // deadline in milliseconds, or -1 when no login is under way.
    int endLogins(bool all);
    void leaveAddress(const std::string& host);

    std::shared_ptr<ServerShared> m_shared;
    int m_listenFd = -1;
    int m_port = 0;
    int m_stopPipe[2] = {-1, -1};
    std::atomic<size_t> m_active{0};
    std::atomic<size_t> m_refusing{0};          // connections being told that the server is full
    std::map<std::string, size_t> m_perAddress; // under m_mutex
    std::set<int> m_sockets;                    // every connection's, under m_mutex
    std::mutex m_mutex;
    std::condition_variable m_allDone;
};

} // namespace tds
