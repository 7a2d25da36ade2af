// Slows down password guessing without slowing a correct login. A password is checked as soon as the
// attempt is admitted, and a correct one is answered at once; a wrong one holds its connection for a
// penalty before its answer goes: nothing for an address's first three failures in ten minutes, then
// 0.25 s doubling up to 8 s, and, once the instance has seen more than kFreeGlobal failures in a minute
// from all addresses together, failures are answered one every kGlobalSpacing at the most.
//
// What bounds the guesses is admission: an address with kPenaltiesPerAddress failures in their penalty
// waits before its next check, and so does any address with recent failures while kPenaltiesTotal are
// in their penalty. An address without failures is always admitted (at most kChecksAtOnce passwords are
// checked at once, each check costing tens of MiB). The table is bounded: the oldest idle entries go
// first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tds {

class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    // Waits until the address may have a password checked, then holds a check slot. False when the
    // deadline comes first or gone() says the connection was closed meanwhile (nothing is then held).
    bool admit(const std::string& address, Clock::time_point deadline,
               const std::function<bool()>& gone = {});
    // The check is over: a correct password leaves at once (and takes nothing from the address's count).
    void succeeded(const std::string& address);
    // A wrong password: counts the failure and holds the attempt for its penalty (until the deadline at
    // the most) before its answer goes.
    void failed(const std::string& address, Clock::time_point deadline);

    // The penalty a failure of the address would get now, as failed() would count it (tests). Counts it.
    std::chrono::milliseconds countFailure(const std::string& address, Clock::time_point now);
    // The penalty of the address's next failure, before the instance's spacing.
    std::chrono::milliseconds delayFor(const std::string& address, Clock::time_point now = Clock::now());

    static constexpr int kFreeFailures = 3;
    static constexpr auto kWindow = std::chrono::minutes(10);
    static constexpr auto kMaxDelay = std::chrono::milliseconds(8000);
    static constexpr size_t kMaxAddresses = 10000;
    static constexpr int kChecksAtOnce = 2;
    static constexpr int kPenaltiesPerAddress = 2;
    static constexpr int kPenaltiesTotal = 32;
    static constexpr size_t kFreeGlobal = 30; // failures a minute before the spacing applies
    static constexpr auto kGlobalSpacing = std::chrono::milliseconds(1000);

private:
    struct Entry
    {
        int failures = 0;
        Clock::time_point last;
        int penalties = 0; // failures of this address holding their connection now
    };
    Entry& entry(const std::string& address, Clock::time_point now); // under m_mutex
    std::chrono::milliseconds delayOf(const Entry& e) const;
    bool mayCheck(const std::string& address, Clock::time_point now); // under m_mutex
    Clock::time_point release(Entry& e, Clock::time_point now);       // under m_mutex

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Entry> m_entries;
    int m_checking = 0;
    int m_penalties = 0;
    std::deque<Clock::time_point> m_recent; // the instance's failures of the last minute
    Clock::time_point m_nextRelease{};      // the earliest answer of the next failure, once spaced
};

} // namespace tds
