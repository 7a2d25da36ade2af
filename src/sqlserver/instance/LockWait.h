// How a SQLite handle of the instance waits for a lock that another connection holds.
#pragma once

struct sqlite3;

namespace sqlserver {

// How long a statement waits for a lock another connection holds before it fails.
constexpr int kLockTimeoutMs = 10000;
// A busy handler's time-out (milliseconds; negative waits without end, 0 not at all) and whether it
// gave up: SQLite also answers "busy" without waiting at all, when waiting could only deadlock.
struct LockWait
{
    int timeoutMs = kLockTimeoutMs;
    bool gaveUp = false;
};
// Makes db wait up to timeoutMs for a lock, looking again every fraction of a millisecond: writers that
// follow one another closely leave a lock free only for moments, and a waiter that sleeps as long as
// SQLite's own busy handler does would be starved by them.
void setLockWait(sqlite3* db, int timeoutMs);
// The same with a state that the caller reads and changes; wait must live as long as db.
void setLockWait(sqlite3* db, LockWait* wait);

} // namespace sqlserver
