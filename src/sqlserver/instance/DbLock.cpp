#include "sqlserver/instance/DbLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sqlserver {

DbLock::~DbLock()
{
    release();
}

DbLock::DbLock(DbLock&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

DbLock& DbLock::operator=(DbLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool DbLock::acquire(const std::string& lockFile, Mode mode)
{
    release();
    // flock needs no write access; the file is the owner's alone whatever the umask.
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
    if (::flock(fd, (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void DbLock::release()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace sqlserver
