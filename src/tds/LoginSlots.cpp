// Room for a new connection on a full server: the logins still short of their password are the only
// ones that may go, the oldest of the address holding the most of them first. A login that is being
// checked, or a wrong guess that holds its place, stays: closing it would only hand a guesser its slot
// back sooner.
#include "tds/ServerShared.h"

#include <sys/socket.h>

namespace tds {

bool ServerShared::makeRoom()
{
    std::lock_guard lock(loginsMutex);
    std::map<std::string, size_t> waiting;
    for (const auto& [fd, slot] : logins)
        if (!slot.checking && !slot.gone)
            ++waiting[slot.peer];
    if (waiting.empty())
        return false;
    const std::string* most = nullptr;
    size_t count = 0;
    for (const auto& [peer, n] : waiting)
        if (n > count) {
            most = &peer;
            count = n;
        }
    int victim = -1;
    LoginSlot* oldest = nullptr;
    for (auto& [fd, slot] : logins)
        if (!slot.checking && !slot.gone && slot.peer == *most &&
            (!oldest || slot.started < oldest->started)) {
            victim = fd;
            oldest = &slot;
        }
    oldest->gone = true;
    ++leaving;
    // The reader blocked in the login wakes to an ended stream and gives up.
    ::shutdown(victim, SHUT_RDWR);
    log("Connection closed during login to make room for another: the server holds its most connections. "
        "[CLIENT: " +
        oldest->peer + "]");
    return true;
}

} // namespace tds
