// Database files on SQLite's write-ahead log: a commit appends to "<file>-wal" and is synced there
// before it is answered (synchronous FULL), readers keep their snapshot while a writer commits, and the
// log's pages go back into the file at checkpoints. The -wal and "-shm" (the log's shared index) files
// belong to their database file: whatever copies, replaces or removes a whole file handles them here.
#pragma once

#include "sqlserver/instance/InstanceFiles.h"

#include <array>
#include <string>

struct sqlite3;

namespace sqlserver {

// Puts the attached database schema of db on the write-ahead log (kept in the file: every later opener
// uses it too); false with a message when SQLite refuses (another connection holds the file).
bool useWriteAheadLog(sqlite3* db, const std::string& schema, std::string& error);

// The header of the log's shared index (the first 48 bytes of "-shm", SQLite's WAL-index header) as
// the connection db maps it for its attached database schema: every commit to the file, a change of its
// schema among them, writes a new one. Read without a lock or a system call, for a cheap "has anything
// been committed since". Only for a schema that isOnWriteAheadLog said is on the log.
using WalIndexHeader = std::array<unsigned char, 48>;
bool readWalIndexHeader(sqlite3* db, const std::string& schema, WalIndexHeader& out);
// Whether the attached database schema of db is on the log as the connection last read it (its journal
// mode is "wal" once a read found the log; by then the connection has mapped the log's index).
bool isOnWriteAheadLog(sqlite3* db, const std::string& schema);

// The companions SQLite keeps beside a database file.
std::string walFileOf(const std::string& databaseFile);
std::string shmFileOf(const std::string& databaseFile);

// Brings every commit of a database file's log back into the file and lets the log go, so that the file
// alone holds the database: for a file about to be replaced. True when no log is left beside it; false
// when a connection still has it open.
bool settleIntoFile(const std::string& databaseFile, std::string& error);

// Waits (up to timeoutMs) until every frame of the log of db's main database is back in its file, while
// the caller holds db's write lock so that none is added: the file may then be copied as a whole. db
// is the writer's handle; the checkpoint runs on a second handle of the same file.
bool checkpointWhileWriting(sqlite3* db, const std::string& path, int timeoutMs, std::string& error);

// A database image that is a file of its own (a backup, a restore's copy) says "rollback journal" in its
// header: opened on its own it never looks for a log beside it. false with errno when it cannot be
// written.
bool markRollbackJournal(int fd);

} // namespace sqlserver
