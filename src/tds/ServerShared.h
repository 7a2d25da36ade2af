// What the server's connections share with it: the options it was started with, the login throttle,
// the stop signal, the logins in progress and the error log.
#pragma once

#include "tds/LoginThrottle.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tds {

class TlsContext;

struct ServerOptions
{
    std::string listenAddress = "0.0.0.0";
    int port = 1433; // 0: any free port (tests)
    bool forceEncryption = false;
    std::shared_ptr<TlsContext> tls; // null: encryption is not offered
    size_t maxConnections = 1000;
    size_t maxConnectionsPerAddress = 64; // one address cannot take every slot
    // Descriptors a session may hold (its socket, the master database, the databases it uses and their
    // locks) and those the server keeps for itself: sessions are refused with error 17809 before the
    // process's descriptor limit is near.
    size_t descriptorsPerSession = 8;
    size_t descriptorsReserved = 64;
    std::chrono::milliseconds loginTimeout{30000}; // the whole login, from connect to its answer
    // How long a stop lets running batches go on before it cancels them.
    std::chrono::milliseconds stopGrace{10000};
    // Receives each line for the error log (logins refused, connections refused, protocol faults).
    std::function<void(const std::string&)> log;
};

// What the connections share with the server.
struct ServerShared
{
    ServerOptions options;
    LoginThrottle throttle;
    int stopFd = -1; // readable once the server stops
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> stoppedAtMs{0}; // steady clock, when stopping was set
    // True once a stop has given running batches their time: they are cancelled.
    bool stopOverdue() const
    {
        return stopping && std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                                       .count() -
                                   stoppedAtMs.load() >=
                               options.stopGrace.count();
    }
    // The connections still in their login, with their deadlines: the server closes those whose time
    // is over, and all of them when it stops. Until its password check begins, a login may also be
    // closed to make room for another when the server is full (LoginSlots.cpp).
    struct LoginSlot
    {
        std::chrono::steady_clock::time_point deadline;
        std::chrono::steady_clock::time_point started;
        std::string peer;
        bool checking = false; // its password is being checked or its wrong guess is held
        bool gone = false;     // closed to make room
    };
    std::mutex loginsMutex;
    std::map<int, LoginSlot> logins;
    std::atomic<int> leaving{0}; // logins closed to make room whose threads have not ended yet
    void loginStarted(int fd, const std::string& peer = {})
    {
        std::lock_guard lock(loginsMutex);
        const auto now = std::chrono::steady_clock::now();
        logins.emplace(fd, LoginSlot{now + options.loginTimeout, now, peer});
    }
    void loginEnded(int fd)
    {
        std::lock_guard lock(loginsMutex);
        if (const auto it = logins.find(fd); it != logins.end() && it->second.gone)
            --leaving;
        logins.erase(fd);
    }
    void loginChecking(int fd)
    {
        std::lock_guard lock(loginsMutex);
        if (const auto it = logins.find(fd); it != logins.end())
            it->second.checking = true;
    }
    bool loginGone(int fd)
    {
        std::lock_guard lock(loginsMutex);
        const auto it = logins.find(fd);
        return it != logins.end() && it->second.gone;
    }
    // Closes the oldest login, not yet at its password, of the address with the most such logins; false
    // when there is none.
    bool makeRoom();
    // A line for the error log; control characters a client sent (in a user name) become blanks.
    void log(std::string line) const
    {
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        if (options.log)
            options.log(line);
    }
};

} // namespace tds
