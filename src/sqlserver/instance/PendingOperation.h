// Records of the operations on database files that a crash could leave half done (create, drop,
// restore, backup), written durably to the instance's pending/ directory before the first file is
// touched. While its operation runs, a record is locked by it; a record nobody locks belongs to an
// operation that died, and recovery finishes it or rolls it back by what the catalogue says:
//   create, restore  done when master lists the database in its target file: the files it replaced
//                    go; otherwise its temporary file, its target and the log files it made go.
//   drop             done when master no longer lists the database in that file: its files go.
//   backup           its temporary file goes.
// Only files the operation made are removed, and a database file only when it carries the instance's
// application_id and no database of the catalogue uses it.
#pragma once

#include "sqlserver/instance/DbLock.h"
#include "sqlserver/instance/InstanceConfig.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sqlserver {

struct PendingRecord
{
    std::string op;                 // "create", "drop", "restore", "backup"
    std::string database;           // as the catalogue names it; empty for a backup
    std::string temp;               // the file being made, renamed onto target when complete
    std::string target;             // the database file made (create, restore), removed (drop) or the backup
    std::optional<FileId> targetId; // drop: the identity of the file it removes
    std::vector<std::string> logs;  // log files made (create, restore) or removed (drop)
    std::string replaced;           // restore: the database's earlier file, removed once it is done
    std::optional<FileId> replacedId;
};

// Locks taken together and released together.
class LockSet
{
public:
    // Takes the lock without waiting; false when another holder prevents it.
    bool add(const std::string& lockFile, DbLock::Mode mode);
    void release() { m_locks.clear(); }

private:
    std::vector<DbLock> m_locks;
};

class PendingOperation
{
public:
    PendingOperation() = default;
    // An operation left unfinished (an error on the way) is resolved as recovery would resolve it.
    ~PendingOperation();
    PendingOperation(const PendingOperation&) = delete;
    PendingOperation& operator=(const PendingOperation&) = delete;

    // Writes the record durably and locks it; false with the error text.
    bool begin(const InstanceConfig& config, const PendingRecord& record, std::string& error);
    // The operation is over: its leftovers go, as recovery would remove them, and the record with them.
    void finish();

private:
    InstanceConfig m_config;
    PendingRecord m_record;
    std::string m_path;
    int m_fd = -1;
};

// Resolves every record whose operation died, when the locks of its database and files can be taken.
void recoverPendingOperations(const InstanceConfig& config);

// For tests: called at named moments of the operations on database files ("create: renamed in",
// "drop: unregistered", "restore: renamed in", ...).
void setCrashPointHook(std::function<void(const std::string& point)> hook);
void crashPoint(const std::string& point);

} // namespace sqlserver
