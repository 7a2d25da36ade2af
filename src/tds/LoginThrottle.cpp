#include "tds/LoginThrottle.h"

#include <algorithm>

namespace tds {

std::chrono::milliseconds LoginThrottle::delayFor(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(address);
    if (it == m_entries.end())
        return std::chrono::milliseconds(0);
    if (now - it->second.last > kWindow) {
        m_entries.erase(it);
        return std::chrono::milliseconds(0);
    }
    const int over = it->second.failures - kFreeFailures;
    if (over < 0)
        return std::chrono::milliseconds(0);
    const auto delay = std::chrono::milliseconds(250) * (1LL << std::min(over, 10));
    return std::min<std::chrono::milliseconds>(delay, kMaxDelay);
}

void LoginThrottle::failed(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= kMaxAddresses && !m_entries.count(address)) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.last < oldest->second.last)
                oldest = it;
        m_entries.erase(oldest);
    }
    Entry& e = m_entries[address];
    if (e.failures > 0 && now - e.last > kWindow)
        e.failures = 0;
    ++e.failures;
    e.last = now;
}

void LoginThrottle::succeeded(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(address);
}

} // namespace tds
