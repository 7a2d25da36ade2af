// Slows down guessing: each failed login from an address makes the next attempt from it wait longer
// (nothing for the first three failures in ten minutes, then 0.25 s doubling up to 8 s). A success
// clears the address. The table is bounded: the oldest entries go first.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace tds {

class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    // How long an attempt from the address waits before its password is checked.
    std::chrono::milliseconds delayFor(const std::string& address, Clock::time_point now = Clock::now());
    void failed(const std::string& address, Clock::time_point now = Clock::now());
    void succeeded(const std::string& address);

    static constexpr int kFreeFailures = 3;
    static constexpr auto kWindow = std::chrono::minutes(10);
    static constexpr auto kMaxDelay = std::chrono::milliseconds(8000);
    static constexpr size_t kMaxAddresses = 10000;

private:
    struct Entry
    {
        int failures = 0;
        Clock::time_point last;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

} // namespace tds
