// The server's error log: lines with a time stamp, appended to <instance>/log/errorlog (0600) and
// echoed to standard error when that is a terminal. A flood stays small: lines of one kind (the same
// text but for numbers, quoted names and the client's address) are written at most kBurst times in
// kWindow, and the rest are counted in one line ("… N more like this: ..."); all kinds together write at
// most kTotalBurst lines in kWindow, the rest counted in one line of their own, so that a flood of
// varied lines cannot push the history out; past kMaxBytes the log moves to errorlog.1 (errorlog.1 to
// errorlog.2, and so on up to kKeep files) and a new one begins.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

class TServerLog
{
public:
    static constexpr int kBurst = 20;
    static constexpr int kTotalBurst = 100;
    static constexpr auto kWindow = std::chrono::seconds(10);
    static constexpr long kMaxBytes = 8L << 20;
    static constexpr int kKeep = 5;

    bool open(const std::string& path, std::string& error);
    void write(const std::string& source, const std::string& line);
    ~TServerLog();

private:
    struct Kind
    {
        std::chrono::steady_clock::time_point windowStart;
        int written = 0;
        long suppressed = 0;
        std::string source;
        std::string example;
    };
    void append(const std::string& source, const std::string& line); // under m_mutex
    void flushSuppressed(std::chrono::steady_clock::time_point now, bool all);
    void rotateIfFull();

    std::mutex m_mutex;
    std::string m_path;
    FILE* m_file = nullptr;
    bool m_echo = false;
    std::map<std::string, Kind> m_kinds;
    std::chrono::steady_clock::time_point m_totalStart;
    int m_totalWritten = 0;
    long m_totalSuppressed = 0;
};
