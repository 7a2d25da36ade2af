#include "ServerLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

bool TServerLog::open(const std::string& path, std::string& error)
{
    std::error_code ec;
    const auto dir = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open the error log " + path + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0600);
    m_file = ::fdopen(fd, "a");
    m_echo = ::isatty(STDERR_FILENO);
    return m_file != nullptr;
}

TServerLog::~TServerLog()
{
    if (m_file)
        std::fclose(m_file);
}

void TServerLog::write(const std::string& source, const std::string& line)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto cs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    char full[48];
    std::snprintf(full, sizeof full, "%s.%02lld", stamp, static_cast<long long>(cs));
    std::string source8 = source;
    source8.resize(8, ' ');
    const std::string text = std::string(full) + " " + source8 + " " + line + "\n";
    std::lock_guard lock(m_mutex);
    if (m_file) {
        std::fputs(text.c_str(), m_file);
        std::fflush(m_file);
    }
    if (m_echo || !m_file)
        std::fputs(text.c_str(), stderr);
}
