// Files of the local instance, known by what they are rather than by how a path spells them: canonical
// paths, file identities (device and inode), files created exclusively with the owner's permissions,
// directory syncs that make renames durable, and the mark by which the instance knows its own database
// files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace sqlserver {

// SQLite's application_id of every database file the instance makes ("RVR1").
constexpr uint32_t kApplicationId = 0x52565231;

struct FileId
{
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

// The absolute path with every symbolic link, "." and ".." of its existing part resolved; the part that
// does not exist yet is appended as written (normalised). Empty text for an empty path.
std::string canonicalPath(const std::string& path);
// True when canonical lies inside dir (also canonical) or is dir itself.
bool isInside(const std::string& canonical, const std::string& dir);

// The identity of the file a path names (following links); nullopt when there is none.
std::optional<FileId> fileIdOf(const std::string& path);
// A regular file that the path names directly (not through a symbolic link).
bool isPlainFile(const std::string& path);
// A plain file of size 0: what the instance's log files are.
bool isEmptyPlainFile(const std::string& path);
// A plain file that is a SQLite database carrying the instance's application_id.
bool isInstanceDatabaseFile(const std::string& path);
// A log file the instance made: a plain file holding exactly kLogFileText.
constexpr const char* kLogFileText = "RUVIR log file\n";
bool isInstanceLogFile(const std::string& path);

// True when a path names a companion SQLite keeps beside a database file: its write-ahead log, the
// log's index or its rollback journal ("-wal", "-shm" or "-journal" at its end). No statement may make,
// read or overwrite one as a file of its own.
bool isCompanionName(const std::string& path);
// Removes the companions of a database file that is gone or replaced (durably; missing ones are no
// error). Only for a file no connection has open.
void removeCompanions(const std::string& databaseFile);

// Creates a new file with O_EXCL and O_NOFOLLOW, mode 0600 whatever the umask; -1 with errno on failure.
int createExclusive(const std::string& path);
// Makes a log file of the instance at path as createExclusive does; an existing log file of the
// instance, or an empty plain file, is accepted as it is. Sets created when the file is new.
bool ensureLogFile(const std::string& path, bool& created);
// A name of its own beside target for a file being made: "<dir>/.<name>.<tag>-<random>".
std::string temporaryPathBeside(const std::string& target, const std::string& tag);

// Makes the entries of a directory (renames, new and removed files) durable.
bool syncDirectory(const std::string& dir);
// The directory part of a path.
std::string parentOf(const std::string& path);
// Renames from onto to and syncs the directory; with noReplace an existing file at to makes it fail.
bool durableRename(const std::string& from, const std::string& to, bool noReplace, std::string& error);
// Removes a file and syncs its directory; a missing file is no error.
void durableRemove(const std::string& path);

// Creates dir (and its parents) and gives it mode 0700.
bool makePrivateDirectory(const std::string& dir, std::string& error);
// Writes text to path through a new file beside it, synced and renamed in, mode 0600.
bool writeFileDurably(const std::string& path, const std::string& text, std::string& error);
// The same, with the new file locked (flock) from before it has its name: heldFd keeps the lock for as long
// as it is open, and a process that ends, even killed, lets go of it at once.
bool writeHeldFile(const std::string& path, const std::string& text, int& heldFd, std::string& error);
// True when a live process holds the lock of the file at path (writeHeldFile).
bool isFileHeld(const std::string& path);

} // namespace sqlserver
