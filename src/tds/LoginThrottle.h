// Slows down guessing, per client address across all its connections: the attempts of one address take
// their turns one at a time, each counted as a failure before its password is checked and waiting as
// long as the address's failures call for (nothing for the first three failures in ten minutes, then
// 0.25 s doubling up to 8 s). A success takes back its own count only, never another attempt's. The
// table is bounded: the oldest entries not in use go first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace tds {

class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    // How long the next attempt from the address waits before its password is checked.
    std::chrono::milliseconds delayFor(const std::string& address, Clock::time_point now = Clock::now());

    // Takes the address's turn and waits its delay; the attempt counts as a failure from here on. False
    // when the deadline comes first (then the turn is not held, and the attempt stays counted).
    bool enter(const std::string& address, Clock::time_point deadline);
    // Gives the turn back; a success takes back the attempt's own count.
    void leave(const std::string& address, bool succeeded);

    // Counts a failure outright (tests, and attempts that never took a turn).
    void failed(const std::string& address, Clock::time_point now = Clock::now());

    static constexpr int kFreeFailures = 3;
    static constexpr auto kWindow = std::chrono::minutes(10);
    static constexpr auto kMaxDelay = std::chrono::milliseconds(8000);
    static constexpr size_t kMaxAddresses = 10000;

private:
    struct Entry
    {
        int failures = 0;
        Clock::time_point last;
        bool busy = false; // an attempt holds the turn
    };
    Entry& entry(const std::string& address, Clock::time_point now); // under m_mutex
    std::chrono::milliseconds delayOf(const Entry& e) const;

    std::mutex m_mutex;
    std::condition_variable m_turns;
    std::map<std::string, Entry> m_entries;
};

} // namespace tds
