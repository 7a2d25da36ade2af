#include "sqlserver/instance/GroupCommit.h"

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace sqlserver {

namespace {

// The commits written to one file's log (each takes a ticket) and how many of them a finished sync
// covers.
struct Group
{
    std::mutex mutex;
    std::condition_variable synced;
    uint64_t written = 0;
    uint64_t durable = 0;
    bool syncing = false;
};

std::shared_ptr<Group> groupOf(const std::string& file)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Group>> groups;
    std::lock_guard lock(mutex);
    auto& g = groups[file];
    if (!g)
        g = std::make_shared<Group>();
    return g;
}

// Syncs the log through the connection's own handle of it: SQLite's sync also makes a log file that is
// new durable in its directory.
int syncLog(sqlite3* db, const std::string& schema)
{
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db, schema.c_str(), SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
        !log->pMethods)
        return SQLITE_OK; // no log open: the commit went to the file itself, synced by SQLite
    return log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
}

} // namespace

bool syncCommittedLog(sqlite3* db, const std::string& schema, std::string& error)
{
    const char* file = sqlite3_db_filename(db, schema.c_str());
    if (!file || !*file)
        return true;
    const std::shared_ptr<Group> g = groupOf(file);
    std::unique_lock lock(g->mutex);
    const uint64_t ticket = ++g->written;
    while (g->durable < ticket) {
        if (g->syncing) {
            g->synced.wait(lock);
            continue;
        }
        // This session syncs for every commit written so far, its own among them.
        g->syncing = true;
        const uint64_t covered = g->written;
        lock.unlock();
        const int rc = syncLog(db, schema);
        lock.lock();
        g->syncing = false;
        if (rc == SQLITE_OK && covered > g->durable)
            g->durable = covered;
        g->synced.notify_all();
        if (rc != SQLITE_OK) {
            error = "the log of '" + std::string(file) + "' could not be synced (SQLite error " +
                    std::to_string(rc) + ")";
            return false;
        }
    }
    return true;
}

} // namespace sqlserver
