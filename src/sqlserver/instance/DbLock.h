// Marks a database as in use, across processes, with flock() on a per-database lock file.
// Connections hold a shared lock while they have the database open; dropping or restoring over it
// needs the exclusive lock, so it fails while any connection anywhere uses the database.
#pragma once

#include <string>

namespace sqlserver {

class DbLock
{
public:
    enum class Mode
    {
        Shared,
        Exclusive,
    };

    DbLock() = default;
    ~DbLock();
    DbLock(const DbLock&) = delete;
    DbLock& operator=(const DbLock&) = delete;
    DbLock(DbLock&& other) noexcept;
    DbLock& operator=(DbLock&& other) noexcept;

    // Takes the lock without waiting; false when another holder prevents it.
    bool acquire(const std::string& lockFile, Mode mode);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace sqlserver
