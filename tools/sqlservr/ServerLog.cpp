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
    m_path = path;
    m_file = ::fdopen(fd, "a");
    m_echo = ::isatty(STDERR_FILENO);
    return m_file != nullptr;
}

TServerLog::~TServerLog()
{
    {
        std::lock_guard lock(m_mutex);
        flushSuppressed(std::chrono::steady_clock::now(), true);
    }
    if (m_file)
        std::fclose(m_file);
}

namespace {

// A line's kind: its text with the digits, what stands between quotes (a user name, a database) and the
// client's address taken out.
std::string kindOf(const std::string& source, const std::string& line)
{
    std::string k = source + "|";
    const size_t client = line.find(" [CLIENT: ");
    bool quoted = false;
    for (char c : line.substr(0, client)) {
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && (c < '0' || c > '9'))
            k += c;
    }
    return k;
}

} // namespace

void TServerLog::write(const std::string& source, const std::string& line)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    flushSuppressed(now, false);
    if (m_kinds.size() > 10000)
        flushSuppressed(now, true);
    Kind& k = m_kinds[kindOf(source, line)];
    if (k.written == 0 && k.suppressed == 0)
        k.windowStart = now;
    if (k.written >= kBurst) {
        if (k.suppressed++ == 0) {
            k.source = source;
            k.example = line;
        }
        return;
    }
    if (m_totalWritten >= kTotalBurst) {
        ++m_totalSuppressed;
        return;
    }
    if (m_totalWritten++ == 0)
        m_totalStart = now;
    ++k.written;
    append(source, line);
}

void TServerLog::flushSuppressed(std::chrono::steady_clock::time_point now, bool all)
{
    for (auto it = m_kinds.begin(); it != m_kinds.end();) {
        Kind& k = it->second;
        if (!all && now - k.windowStart < kWindow) {
            ++it;
            continue;
        }
        if (k.suppressed > 0)
            append(k.source, "… " + std::to_string(k.suppressed) + " more like this in " +
                                 std::to_string(std::chrono::seconds(kWindow).count()) + " s: " + k.example);
        it = m_kinds.erase(it);
    }
    if (m_totalWritten > 0 && (all || now - m_totalStart >= kWindow)) {
        if (m_totalSuppressed > 0)
            append("Server", "… " + std::to_string(m_totalSuppressed) + " more lines of many kinds in " +
                                 std::to_string(std::chrono::seconds(kWindow).count()) +
                                 " s were not written.");
        m_totalWritten = 0;
        m_totalSuppressed = 0;
    }
}

void TServerLog::rotateIfFull()
{
    if (!m_file || std::ftell(m_file) < kMaxBytes)
        return;
    std::fclose(m_file);
    m_file = nullptr;
    for (int i = kKeep - 1; i >= 1; --i)
        std::rename((m_path + "." + std::to_string(i)).c_str(),
                    (m_path + "." + std::to_string(i + 1)).c_str());
    std::rename(m_path.c_str(), (m_path + ".1").c_str());
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        m_file = ::fdopen(fd, "a");
}

void TServerLog::append(const std::string& source, const std::string& line)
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
    rotateIfFull();
    if (m_file) {
        std::fputs(text.c_str(), m_file);
        std::fflush(m_file);
    }
    if (m_echo || !m_file)
        std::fputs(text.c_str(), stderr);
}
