#include "tds/LoginThrottle.h"

#include <algorithm>
#include <thread>

namespace tds {

LoginThrottle::Entry& LoginThrottle::entry(const std::string& address, Clock::time_point now)
{
    if (m_entries.size() >= kMaxAddresses && !m_entries.count(address)) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.penalties == 0 &&
                (oldest == m_entries.end() || it->second.last < oldest->second.last))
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

bool LoginThrottle::mayCheck(const std::string& address, Clock::time_point now)
{
    if (m_checking >= kChecksAtOnce)
        return false;
    const auto it = m_entries.find(address);
    const bool failing = it != m_entries.end() && it->second.failures > 0 && now - it->second.last <= kWindow;
    if (!failing)
        return true;
    return it->second.penalties < kPenaltiesPerAddress && m_penalties < kPenaltiesTotal;
}

bool LoginThrottle::admit(const std::string& address, Clock::time_point deadline,
                          const std::function<bool()>& gone)
{
    std::unique_lock lock(m_mutex);
    // Woken by every change, and now and then to see whether the connection is still wanted.
    while (!mayCheck(address, Clock::now())) {
        if (Clock::now() >= deadline || (gone && gone()))
            return false;
        m_changed.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(200)));
    }
    ++m_checking;
    return true;
}

void LoginThrottle::succeeded(const std::string& address)
{
    (void)address;
    {
        std::lock_guard lock(m_mutex);
        --m_checking;
    }
    m_changed.notify_all();
}

LoginThrottle::Clock::time_point LoginThrottle::release(Entry& e, Clock::time_point now)
{
    const auto delay = delayOf(e);
    ++e.failures;
    e.last = now;
    while (!m_recent.empty() && now - m_recent.front() > std::chrono::minutes(1))
        m_recent.pop_front();
    m_recent.push_back(now);
    if (m_recent.size() > kFreeGlobal * 4)
        m_recent.pop_front(); // enough to know the spacing applies
    auto at = now + delay;
    if (m_recent.size() > kFreeGlobal) {
        at = std::max(at, m_nextRelease);
        m_nextRelease = at + kGlobalSpacing;
    }
    return at;
}

std::chrono::milliseconds LoginThrottle::countFailure(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    return std::chrono::duration_cast<std::chrono::milliseconds>(release(entry(address, now), now) - now);
}

void LoginThrottle::failed(const std::string& address, Clock::time_point deadline)
{
    Clock::time_point until;
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        Entry& e = entry(address, now);
        until = std::min(release(e, now), deadline);
        --m_checking;
        ++e.penalties;
        ++m_penalties;
    }
    m_changed.notify_all();
    std::this_thread::sleep_until(until);
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(address);
        if (it != m_entries.end())
            --it->second.penalties;
        --m_penalties;
    }
    m_changed.notify_all();
}

} // namespace tds
