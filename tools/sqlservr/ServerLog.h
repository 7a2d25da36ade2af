// The server's error log: lines with a time stamp, appended to <instance>/log/errorlog (0600) and
// echoed to standard error when that is a terminal.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

class TServerLog
{
public:
    bool open(const std::string& path, std::string& error);
    void write(const std::string& source, const std::string& line);
    ~TServerLog();

private:
    std::mutex m_mutex;
    FILE* m_file = nullptr;
    bool m_echo = false;
};
