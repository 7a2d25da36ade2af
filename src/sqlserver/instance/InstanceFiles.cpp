#include "sqlserver/instance/InstanceFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace sqlserver {

std::string canonicalPath(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec)
        return {};
    const fs::path c = fs::weakly_canonical(p, ec);
    std::string s = (ec ? p.lexically_normal() : c.lexically_normal()).string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

bool isInside(const std::string& canonical, const std::string& dir)
{
    if (dir.empty() || canonical.empty())
        return false;
    if (dir == "/")
        return canonical[0] == '/';
    return canonical == dir || (canonical.size() > dir.size() && canonical.compare(0, dir.size(), dir) == 0 &&
                                canonical[dir.size()] == '/');
}

std::optional<FileId> fileIdOf(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

bool isPlainFile(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isEmptyPlainFile(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool isInstanceDatabaseFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    unsigned char header[100] = {};
    struct stat st
    {
    };
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    if (!ok || std::memcmp(header, "SQLite format 3", 16) != 0)
        return false;
    // The application_id is a big-endian integer at offset 68 of the header.
    const uint32_t id = (uint32_t(header[68]) << 24) | (uint32_t(header[69]) << 16) |
                        (uint32_t(header[70]) << 8) | uint32_t(header[71]);
    return id == kApplicationId;
}

bool isCompanionName(const std::string& path)
{
    for (const std::string tail : {"-wal", "-shm", "-journal"})
        if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    return false;
}

void removeCompanions(const std::string& databaseFile)
{
    for (const char* tail : {"-wal", "-shm", "-journal"})
        if (isPlainFile(databaseFile + tail))
            durableRemove(databaseFile + tail);
}

int createExclusive(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = e;
        return -1;
    }
    return fd;
}

bool isInstanceLogFile(const std::string& path)
{
    const size_t n = std::strlen(kLogFileText);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char buf[64] = {};
    struct stat st
    {
    };
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(n) &&
                    ::pread(fd, buf, n, 0) == static_cast<ssize_t>(n) &&
                    std::memcmp(buf, kLogFileText, n) == 0;
    ::close(fd);
    return ok;
}

bool ensureLogFile(const std::string& path, bool& created)
{
    created = false;
    const int fd = createExclusive(path);
    if (fd >= 0) {
        const size_t n = std::strlen(kLogFileText);
        const bool written = ::write(fd, kLogFileText, n) == static_cast<ssize_t>(n);
        ::close(fd);
        if (!written)
            ::unlink(path.c_str());
        created = written;
        return written;
    }
    return errno == EEXIST && (isInstanceLogFile(path) || isEmptyPlainFile(path));
}

std::string temporaryPathBeside(const std::string& target, const std::string& tag)
{
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Extremely unlikely; the name stays unique enough with the process and time, and O_EXCL
        // refuses a clash in any case.
        const auto t = static_cast<unsigned long long>(::time(nullptr)) ^ (unsigned(::getpid()) << 16);
        std::memcpy(bytes, &t, sizeof bytes);
    }
    char hex[17] = {};
    for (int i = 0; i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    const fs::path p(target);
    return (p.parent_path() / ("." + p.filename().string() + "." + tag + "-" + hex)).string();
}

bool syncDirectory(const std::string& dir)
{
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string parentOf(const std::string& path)
{
    return fs::path(path).parent_path().string();
}

bool durableRename(const std::string& from, const std::string& to, bool noReplace, std::string& error)
{
    int rc;
    if (noReplace) {
        rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without RENAME_NOREPLACE: a hard link fails as well when to exists.
            rc = ::link(from.c_str(), to.c_str());
            if (rc == 0)
                ::unlink(from.c_str());
        }
    } else {
        rc = ::rename(from.c_str(), to.c_str());
    }
    if (rc != 0) {
        error = std::strerror(errno);
        return false;
    }
    const std::string a = parentOf(from), b = parentOf(to);
    if (!syncDirectory(b) || (a != b && !syncDirectory(a))) {
        error = "the directory could not be synced";
        return false;
    }
    return true;
}

void durableRemove(const std::string& path)
{
    if (::unlink(path.c_str()) == 0)
        syncDirectory(parentOf(path));
}

bool makePrivateDirectory(const std::string& dir, std::string& error)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || ::chmod(dir.c_str(), 0700) != 0) {
        error =
            "Cannot create the directory " + dir + ": " + (ec ? ec.message() : std::strerror(errno)) + ".";
        return false;
    }
    return true;
}

bool writeFileDurably(const std::string& path, const std::string& text, std::string& error)
{
    int fd = -1;
    const bool ok = writeHeldFile(path, text, fd, error);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

bool writeHeldFile(const std::string& path, const std::string& text, int& heldFd, std::string& error)
{
    heldFd = -1;
    const std::string tmp = temporaryPathBeside(path, "new");
    const int fd = createExclusive(tmp);
    bool ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        done += ok ? static_cast<size_t>(w) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    const int saved = errno;
    std::string why;
    if (!ok || !durableRename(tmp, path, false, why)) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmp.c_str());
        error = "Cannot write " + path + ": " + (why.empty() ? std::strerror(saved) : why) + ".";
        return false;
    }
    heldFd = fd;
    return true;
}

bool isFileHeld(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace sqlserver
