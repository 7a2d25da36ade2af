// Commits made durable together. A database file on the write-ahead log runs with synchronous NORMAL (a
// commit is written to the log but not synced) and each session, once its commit is written, asks for a
// sync of the log here before it answers: commits of several sessions that arrive while a sync is under
// way are all covered by the next one, so concurrent writers share their syncs instead of taking turns.
// A session returns only from a sync that began after its commit was written.
#pragma once

#include <string>

struct sqlite3;

namespace sqlserver {

// Makes what db's connection committed to schema's log durable, sharing the sync with the commits of
// other connections of this process to the same file; false with a message when the sync failed.
bool syncCommittedLog(sqlite3* db, const std::string& schema, std::string& error);

} // namespace sqlserver
