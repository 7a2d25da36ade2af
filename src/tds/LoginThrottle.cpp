#include "tds/LoginThrottle.h"

#include <algorithm>
#include <thread>

namespace tds {

LoginThrottle::Entry& LoginThrottle::entry(const std::string& address, Clock::time_point now)
{
    if (m_entries.size() >= kMaxAddresses && !m_entries.count(address)) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (!it->second.busy && (oldest == m_entries.end() || it->second.last < oldest->second.last))
                oldest = it;
        if (oldest != m_entries.end())
            m_entries.erase(oldest);
    }
    Entry& e = m_entries[address];
    if (e.failures > 0 && now - e.last > kWindow)
        e.failures = 0;
    return e;
}

std::chrono::milliseconds LoginThrottle::delayOf(const Entry& e) const
{
    const int over = e.failures - kFreeFailures;
    if (over < 0)
        return std::chrono::milliseconds(0);
    const auto delay = std::chrono::milliseconds(250) * (1LL << std::min(over, 10));
    return std::min<std::chrono::milliseconds>(delay, kMaxDelay);
}

std::chrono::milliseconds LoginThrottle::delayFor(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(address);
    if (it == m_entries.end() || now - it->second.last > kWindow)
        return std::chrono::milliseconds(0);
    return delayOf(it->second);
}

bool LoginThrottle::enter(const std::string& address, Clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    if (!m_turns.wait_until(lock, deadline, [&] {
            const auto it = m_entries.find(address);
            return it == m_entries.end() || !it->second.busy;
        }))
        return false;
    const auto now = Clock::now();
    Entry& e = entry(address, now);
    const auto delay = delayOf(e);
    ++e.failures; // until the password proves right
    e.last = now;
    if (now + delay > deadline)
        return false;
    e.busy = true;
    lock.unlock();
    std::this_thread::sleep_for(delay);
    return true;
}

void LoginThrottle::leave(const std::string& address, bool succeeded)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(address);
        if (it != m_entries.end()) {
            it->second.busy = false;
            if (succeeded && it->second.failures > 0)
                --it->second.failures;
            if (it->second.failures == 0)
                m_entries.erase(it);
        }
    }
    m_turns.notify_all();
}

void LoginThrottle::failed(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    Entry& e = entry(address, now);
    ++e.failures;
    e.last = now;
}

} // namespace tds
