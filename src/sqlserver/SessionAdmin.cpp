// Statements on whole databases: create, drop, backup, restore, logical file names, user types.
#include "sqlserver/Session.h"
#include "sqlserver/instance/BackupFile.h"
#include "sqlserver/instance/PendingOperation.h"
#include "sqlserver/instance/WriteAheadLog.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace sqlserver {

namespace {

std::mutex g_hookMutex;
std::function<bool(int, int)> g_copyHook;

CopyHook copyHook()
{
    std::lock_guard lock(g_hookMutex);
    return g_copyHook;
}

void checkDatabaseName(const std::string& name)
{
    if (name.empty() || name.size() > 123 || name == "." || name == ".." ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw SqlError(errors::kDatabaseNameNotUsable,
                       "The database name '" + name + "' cannot be used for a file name on this instance.");
}

std::string inUse(const std::string& name)
{
    return "Exclusive access could not be obtained because the database '" + name + "' is in use.";
}

const char* const kAccessDenied = "Operating system error 5(Access is denied.).";

std::string notOurs(const std::string& file)
{
    return "The file '" + file +
           "' exists and is not a file of a database of this instance; RESTORE will not overwrite it.";
}

bool existsAtAll(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

void Session::setCopyProgressHook(std::function<bool(int, int)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_copyHook = std::move(hook);
}

void Session::createType(const std::string& name, const std::string& base)
{
    m_batches.clear();
    std::vector<Token> toks;
    std::optional<SqlError> err;
    if (!tokenize(base, toks, err) || toks.empty() || toks[0].kind != TokKind::Ident)
        throw SqlError(errors::kUnknownType, "Cannot find data type " + base + ".");
    std::vector<std::string> args;
    for (size_t i = 1; i < toks.size(); ++i)
        if (toks[i].kind == TokKind::Number || toks[i].is("max"))
            args.push_back(toLower(toks[i].text));
    if (!mapColumnType(toLower(toks[0].text), args))
        throw SqlError(errors::kUnknownType, "Cannot find data type " + toks[0].text + ".");
    attach(m_current);
    sqlite3_stmt* st = nullptr;
    const std::string sql = "INSERT INTO " + quoteName(m_current) + ".\"__ruvir_types\" VALUES (?1, ?2)";
    sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, base.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw SqlError(errors::kTypeExists,
                       "The type '" + name + "' already exists, or you do not have permission to create it.");
}

std::vector<Session::CatalogueFile> Session::catalogueFiles()
{
    std::vector<CatalogueFile> files;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT name, filename FROM master.sysdatabases", -1, &st, nullptr) ==
        SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            CatalogueFile f;
            f.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            f.file = canonicalPath(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            f.id = fileIdOf(f.file);
            files.push_back(std::move(f));
        }
    sqlite3_finalize(st);
    return files;
}

std::string Session::backupDevice(const std::string& path, const std::string& abnormal)
{
    const std::string device = canonicalPath(path);
    if (device.empty() || !m_config.allows(device))
        throw SqlError(errors::kBackupDevice,
                       "Cannot open backup device '" + path + "'. " + kAccessDenied + abnormal);
    return device;
}

void Session::createDatabase(const std::string& name)
{
    checkDatabaseName(name);
    if (m_tranLevel > 0)
        throw SqlError(errors::kStatementInTransaction,
                       "CREATE DATABASE statement not allowed within multi-statement transaction.");
    std::string canonical, file;
    if (lookupDatabase(name, canonical, file))
        throw SqlError(errors::kDatabaseExists,
                       "Database '" + canonical + "' already exists. Choose a different database name.");
    recoverPendingOperations(m_config);
    const std::string dataDir = canonicalPath(m_config.dataDir());
    const std::string mdf = dataDir + "/" + name + ".mdf";
    const std::string ldf = dataDir + "/" + name + "_log.ldf";
    LockSet locks;
    if (!locks.add(m_config.lockFile(name), DbLock::Mode::Exclusive) ||
        !locks.add(m_config.pathLockFile(mdf), DbLock::Mode::Exclusive) ||
        !locks.add(m_config.pathLockFile(ldf), DbLock::Mode::Exclusive))
        throw SqlError(errors::kDatabaseInUse, inUse(name));
    if (lookupDatabase(name, canonical, file))
        throw SqlError(errors::kDatabaseExists,
                       "Database '" + canonical + "' already exists. Choose a different database name.");
    // A log file of the instance, or an empty file, is taken over as it is; anything else in the way stops
    // the creation.
    for (const auto& f : {mdf, ldf})
        if (existsAtAll(f) && (f == mdf || !(isInstanceLogFile(f) || isEmptyPlainFile(f))))
            throw SqlError(
                errors::kFileExists,
                "Cannot create file '" + f +
                    "' because it already exists. Change the file path or the file name, and retry the "
                    "operation.");
    PendingRecord record;
    record.op = "create";
    record.database = name;
    record.temp = temporaryPathBeside(mdf, "creating");
    record.target = mdf;
    if (!existsAtAll(ldf))
        record.logs.push_back(ldf);
    PendingOperation pending;
    std::string error;
    if (!pending.begin(m_config, record, error))
        throw SqlError(errors::kCreateDatabaseFailed, "CREATE DATABASE failed: " + error);
    const int fd = createExclusive(record.temp);
    if (fd < 0)
        throw SqlError(errors::kCreateDatabaseFailed, "CREATE DATABASE failed: cannot create '" +
                                                          record.temp + "': " + std::strerror(errno) + ".");
    ::close(fd);
    sqlite3* db = openDatabaseFile(record.temp, false, error);
    const bool ok = db &&
                    Instance::createDatabaseCatalogue(db, "main", name, mdf, name + "_log", ldf, error) &&
                    useWriteAheadLog(db, "main", error);
    if (db)
        sqlite3_close(db);
    if (!ok)
        throw SqlError(errors::kCreateDatabaseFailed, "CREATE DATABASE failed: " + error);
    crashPoint("create: file made");
    bool created = false;
    if (!ensureLogFile(ldf, created))
        throw SqlError(errors::kCreateDatabaseFailed,
                       "CREATE DATABASE failed: cannot create '" + ldf + "': " + std::strerror(errno) + ".");
    if (!durableRename(record.temp, mdf, true, error))
        throw SqlError(errors::kCreateDatabaseFailed,
                       "CREATE DATABASE failed: cannot create '" + mdf + "': " + error + ".");
    crashPoint("create: renamed in");
    execRaw("INSERT INTO master.sysdatabases(name, dbid, crdate, filename) SELECT " + quoteString(name) +
            ", max(dbid) + 1, ruvir_getdate(), " + quoteString(mdf) + " FROM master.sysdatabases");
    pending.finish();
}

void Session::dropDatabase(const std::string& name)
{
    if (m_tranLevel > 0)
        throw SqlError(errors::kDropInTransaction,
                       "DROP DATABASE statement cannot be used inside a user transaction.");
    std::string canonical, file;
    if (!lookupDatabase(name, canonical, file))
        throw SqlError(errors::kDropDatabaseMissing, "Cannot drop the database '" + name +
                                                         "', because it does not exist or you do not have "
                                                         "permission.");
    if (equalsIgnoreCase(canonical, "master"))
        throw SqlError(errors::kDropSystemDatabase,
                       "Cannot drop the database 'master' because it is a system database.");
    const std::string busy = "Cannot drop database \"" + canonical + "\" because it is currently in use.";
    if (equalsIgnoreCase(canonical, m_current))
        throw SqlError(errors::kDropDatabaseInUse, busy);
    recoverPendingOperations(m_config);
    detach(canonical);
    file = canonicalPath(file);
    const auto id = fileIdOf(file);
    LockSet locks;
    if (!locks.add(m_config.lockFile(canonical), DbLock::Mode::Exclusive) ||
        !locks.add(m_config.pathLockFile(file), DbLock::Mode::Exclusive) ||
        (id && !locks.add(m_config.fileLockFile(*id), DbLock::Mode::Exclusive)))
        throw SqlError(errors::kDropDatabaseInUse, busy);
    PendingRecord record;
    record.op = "drop";
    record.database = canonical;
    record.target = file;
    record.targetId = id;
    // The log files the database lists; only the instance's own in allowed directories are removed.
    if (id) {
        BackupInfo listed;
        std::string error;
        if (readDatabaseFiles(file, listed.files, error))
            for (const auto& f : listed.files)
                if (f.type != "D")
                    record.logs.push_back(f.physicalName);
    }
    PendingOperation pending;
    std::string error;
    if (!pending.begin(m_config, record, error))
        throw SqlError(errors::kDatabaseFileFailed, "DROP DATABASE failed: " + error);
    execRaw("DELETE FROM master.sysdatabases WHERE name = " + quoteString(canonical));
    crashPoint("drop: unregistered");
    pending.finish();
}

CopyHook Session::statsHook(int stats, BatchResult& out)
{
    int next = stats; // the next percentage to report
    return [this, stats, next, &out, test = copyHook(), cancelled = cancelledCheck()](int done,
                                                                                      int total) mutable {
        if (stats > 0 && total > 0)
            for (const int percent = int(int64_t(done) * 100 / total); next <= percent && next <= 100;
                 next += stats)
                addInfoMessage(out, std::to_string(next) + " percent processed.", 3211);
        return !cancelled() && (!test || test(done, total));
    };
}

CancelCheck Session::cancelledCheck()
{
    // A client's cancel or the server's stop ends a backup or restore between its steps and inside
    // every statement on a backup's database.
    return [this] {
        if (!m_cancelled && m_cancelCheck && m_cancelCheck())
            m_cancelled = true;
        return m_cancelled;
    };
}

void Session::backupDatabase(const Stmt& s, const std::string& path, BatchResult& out)
{
    const std::string abnormal = " BACKUP DATABASE is terminating abnormally.";
    const std::string& name = s.name;
    if (m_tranLevel > 0)
        throw SqlError(errors::kBackupInTransaction,
                       "Cannot perform a backup or restore operation within a transaction.");
    std::string canonical, file;
    if (!lookupDatabase(name, canonical, file))
        throw SqlError(errors::kDatabaseMissing,
                       "Could not locate entry in sysdatabases for database '" + name +
                           "'. No entry found with that name. Make sure that the name is entered correctly.");
    const std::string device = backupDevice(path, abnormal);
    recoverPendingOperations(m_config);
    LockSet locks;
    if (!locks.add(m_config.pathLockFile(device), DbLock::Mode::Exclusive))
        throw SqlError(
            errors::kBackupDevice,
            "Cannot open backup device '" + path +
                "'. Operating system error 32(The process cannot access the file because it is being "
                "used by another process.)." +
                abnormal);
    PendingRecord record;
    record.op = "backup";
    record.temp = temporaryPathBeside(device, "partial");
    record.target = device;
    PendingOperation pending;
    std::string error;
    long long pages = 0;
    if (!pending.begin(m_config, record, error) ||
        !writeBackup(file, canonical, device, record.temp, statsHook(s.stats, out), pages, error))
        throw SqlError(errors::kBackupFailed, error + abnormal);
    pending.finish();
    addInfoMessage(out, "BACKUP DATABASE successfully processed " + std::to_string(pages) + " pages.", 3014);
}

void Session::restoreFileList(const std::string& path, BatchResult& out)
{
    const std::string abnormal = " RESTORE FILELIST is terminating abnormally.";
    BackupInfo info;
    std::string error;
    if (!readBackupInfo(backupDevice(path, abnormal), info, error, cancelledCheck()))
        throw SqlError(errors::kBackupFailed, error + abnormal);
    Recordset rows;
    rows.columns = {"LogicalName", "PhysicalName", "Type", "FileGroupName", "Size", "MaxSize", "FileId"};
    for (const auto& f : info.files)
        rows.rows.push_back({Value(f.logicalName), Value(f.physicalName), Value(f.type),
                             f.type == "D" ? Value(std::string("PRIMARY")) : Value(), Value(int64_t{0}),
                             Value(int64_t{35184372080640}), Value(int64_t{f.fileId})});
    addRows(out, std::move(rows));
}

void Session::restoreDatabase(const Stmt& s, const std::string& path, BatchResult& out)
{
    const std::string abnormal = " RESTORE DATABASE is terminating abnormally.";
    if (m_tranLevel > 0)
        throw SqlError(errors::kBackupInTransaction,
                       "Cannot perform a backup or restore operation within a transaction.");
    checkDatabaseName(s.name);
    if (equalsIgnoreCase(s.name, "master"))
        throw SqlError(errors::kRestoreMaster,
                       "To restore the master database, the server must be running in single-user mode." +
                           abnormal);
    const std::string device = backupDevice(path, abnormal);
    LockSet locks;
    // The backup read is not replaced under the restore.
    if (!locks.add(m_config.pathLockFile(device), DbLock::Mode::Shared))
        throw SqlError(
            errors::kBackupDevice,
            "Cannot open backup device '" + path +
                "'. Operating system error 32(The process cannot access the file because it is being "
                "used by another process.)." +
                abnormal);
    BackupInfo info;
    std::string error;
    if (!readBackupInfo(device, info, error, cancelledCheck()))
        throw SqlError(errors::kBackupFailed, error + abnormal);
    std::vector<BackupFileEntry> files = info.files;
    std::vector<bool> moved(files.size(), false);
    for (const auto& [fromPos, toPos] : s.moves) {
        const std::string logical = evaluate(fromPos).toString();
        const std::string physical = evaluate(toPos).toString();
        bool found = false;
        for (size_t i = 0; i < files.size(); ++i)
            if (equalsIgnoreCase(files[i].logicalName, logical)) {
                files[i].physicalName = physical;
                moved[i] = true;
                found = true;
            }
        if (!found)
            throw SqlError(errors::kLogicalFileNotInBackup,
                           "Logical file '" + logical + "' is not part of database '" + info.databaseName +
                               "'. Use RESTORE FILELISTONLY to list the logical file names." + abnormal);
    }
    // Every file is named by its canonical path, lies in an allowed directory and is claimed once.
    std::error_code ec;
    for (auto& f : files) {
        const std::string written = f.physicalName;
        f.physicalName = canonicalPath(written);
        const fs::path p(f.physicalName);
        if (f.physicalName.empty() || !fs::is_directory(p.parent_path(), ec))
            throw SqlError(errors::kDirectoryLookup,
                           "Directory lookup for the file \"" + written +
                               "\" failed with the operating system error 2(The system cannot find the file "
                               "specified.)." +
                               abnormal);
        if (!m_config.allows(f.physicalName))
            throw SqlError(errors::kDirectoryLookup,
                           "Directory lookup for the file \"" + written +
                               "\" failed with the operating system error 5(Access is denied.)." + abnormal);
    }
    // A file the backup itself names (no MOVE placed it) goes only into the restore's target folders, the
    // data directory and the folder a MOVE gives the data file, under a name of the kind the instance gives
    // its files: what a backup says is data, and cannot choose where else to write.
    const std::string dataDir = canonicalPath(m_config.dataDir());
    std::string targetFolder = dataDir;
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].type == "D") {
            if (moved[i])
                targetFolder = fs::path(files[i].physicalName).parent_path().string();
            break;
        }
    for (size_t i = 0; i < files.size(); ++i) {
        if (moved[i])
            continue;
        const fs::path p(files[i].physicalName);
        std::string extension = p.extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((p.parent_path().string() != targetFolder && p.parent_path().string() != dataDir) ||
            (extension != ".mdf" && extension != ".ndf" && extension != ".ldf"))
            throw SqlError(3156, 16,
                           "File '" + files[i].logicalName + "' cannot be restored to '" +
                               files[i].physicalName +
                               "'. Use WITH MOVE to identify a valid location for the file." + abnormal);
    }
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (files[i].physicalName == files[j].physicalName)
                throw SqlError(errors::kFileClaimedTwice,
                               "File '" + files[i].physicalName + "' is claimed by '" + files[i].logicalName +
                                   "'(" + std::to_string(files[i].fileId) + ") and '" + files[j].logicalName +
                                   "'(" + std::to_string(files[j].fileId) +
                                   "). The WITH MOVE clause can be used to relocate one or more files." +
                                   abnormal);
    const BackupFileEntry* data = nullptr;
    for (const auto& f : files)
        if (f.type == "D" && !data)
            data = &f;
    if (!data)
        throw SqlError(errors::kBackupFailed,
                       "The backup on device '" + path + "' holds no data file." + abnormal);
    std::string canonical, oldFile;
    const bool exists = lookupDatabase(s.name, canonical, oldFile);
    const std::string name = exists ? canonical : s.name;
    if (exists && !s.replace && !equalsIgnoreCase(info.databaseName, name))
        throw SqlError(errors::kOtherDatabaseInBackup,
                       "The backup set holds a backup of a database other than the existing '" + name +
                           "' database." + abnormal);
    if (equalsIgnoreCase(name, m_current))
        throw SqlError(errors::kDatabaseInUse, inUse(name) + abnormal);
    recoverPendingOperations(m_config);
    detach(name);

    // The database by name, every file it writes by path, and the files it replaces by identity.
    const std::string target = data->physicalName;
    oldFile = exists ? canonicalPath(oldFile) : std::string();
    const auto oldId = exists ? fileIdOf(oldFile) : std::nullopt;
    const auto targetId = fileIdOf(target);
    for (const auto& f : files)
        if (f.physicalName == device)
            throw SqlError(errors::kBackupFailed, notOurs(f.physicalName) + abnormal);
    bool locked = locks.add(m_config.lockFile(name), DbLock::Mode::Exclusive);
    for (const auto& f : files)
        locked = locked && locks.add(m_config.pathLockFile(f.physicalName), DbLock::Mode::Exclusive);
    locked = locked && (!oldId || locks.add(m_config.fileLockFile(*oldId), DbLock::Mode::Exclusive));
    locked = locked && (!targetId || targetId == oldId ||
                        locks.add(m_config.fileLockFile(*targetId), DbLock::Mode::Exclusive));
    if (!locked)
        throw SqlError(errors::kDatabaseInUse, inUse(name) + abnormal);

    // No file of another database is overwritten, whatever path names it; and of other files only the
    // instance's own: an unused database file it made in its data directory, or an empty log file.
    const std::vector<CatalogueFile> catalogue = catalogueFiles();
    std::vector<std::string> logsMade;
    for (const auto& f : files) {
        const auto id = fileIdOf(f.physicalName);
        std::string owner;
        for (const auto& c : catalogue)
            if (!equalsIgnoreCase(c.name, name) && ((id && c.id == id) || c.file == f.physicalName))
                owner = c.name;
        if (!owner.empty())
            throw SqlError(errors::kFileInUse, "The file '" + f.physicalName +
                                                   "' cannot be overwritten. It is being used by database '" +
                                                   owner + "'." + abnormal);
        if (!existsAtAll(f.physicalName)) {
            if (f.type != "D")
                logsMade.push_back(f.physicalName);
            continue;
        }
        if (!exists && !s.replace)
            throw SqlError(errors::kFileInUse, "The file '" + f.physicalName +
                                                   "' already exists; RESTORE ... WITH REPLACE would "
                                                   "overwrite it." +
                                                   abnormal);
        const bool own =
            f.type == "D"
                ? (oldId && id == oldId) ||
                      (isInstanceDatabaseFile(f.physicalName) && isInside(f.physicalName, dataDir) &&
                       std::none_of(catalogue.begin(), catalogue.end(),
                                    [&id](const CatalogueFile& c) { return c.id == id; }))
                : isInstanceLogFile(f.physicalName) || isEmptyPlainFile(f.physicalName);
        if (!own)
            throw SqlError(errors::kBackupFailed, notOurs(f.physicalName) + abnormal);
    }

    PendingRecord record;
    record.op = "restore";
    record.database = name;
    record.temp = temporaryPathBeside(target, "restoring");
    record.target = target;
    record.logs = logsMade;
    if (exists && oldId && oldFile != target) {
        record.replaced = oldFile;
        record.replacedId = oldId;
    }
    PendingOperation pending;
    if (!pending.begin(m_config, record, error))
        throw SqlError(errors::kBackupFailed, error + abnormal);
    // Written beside its target and renamed in when complete: an interrupted restore leaves the old
    // database as it was.
    if (!copyBackupToDatabase(device, record.temp, files, statsHook(s.stats, out), error, cancelledCheck()))
        throw SqlError(errors::kBackupFailed, error + abnormal);
    crashPoint("restore: copied");
    if (isPlainFile(target + "-journal")) {
        // A hot journal belongs to the old file: let SQLite roll it back before the file goes.
        if (sqlite3* old = openDatabaseFile(target, false, error)) {
            execSql(old, "SELECT count(*) FROM sqlite_master", error);
            sqlite3_close(old);
        }
    }
    // SQLite would read a log left beside the target into the new file: the old file takes its log back
    // (so that it stays whole should the restore stop before the rename), and the log, or one left
    // without its file, goes.
    if (!settleIntoFile(target, error))
        throw SqlError(errors::kDatabaseInUse, inUse(name) + abnormal);
    removeCompanions(target);
    for (const auto& f : files) {
        bool created = false;
        if (f.type != "D" && !ensureLogFile(f.physicalName, created))
            throw SqlError(errors::kBackupFailed, "Cannot write the file '" + f.physicalName +
                                                      "': " + std::strerror(errno) + "." + abnormal);
    }
    if (!durableRename(record.temp, target, false, error))
        throw SqlError(errors::kBackupFailed,
                       "Cannot write the file '" + target + "': " + error + "." + abnormal);
    crashPoint("restore: renamed in");
    if (exists)
        execRaw("UPDATE master.sysdatabases SET filename = " + quoteString(target) +
                " WHERE name = " + quoteString(name));
    else
        execRaw("INSERT INTO master.sysdatabases(name, dbid, crdate, filename) SELECT " + quoteString(name) +
                ", max(dbid) + 1, ruvir_getdate(), " + quoteString(target) + " FROM master.sysdatabases");
    pending.finish();
    addInfoMessage(out, "RESTORE DATABASE successfully processed " + std::to_string(info.pages) + " pages.",
                   3014);
}

void Session::modifyFile(const std::string& db, const std::string& logical, const std::string& newName)
{
    std::string canonical, file;
    if (!lookupDatabase(db, canonical, file))
        throw SqlError(errors::kDatabaseMissing,
                       "Database '" + db + "' does not exist. Make sure that the name is entered correctly.");
    attach(canonical);
    const std::string table = quoteName(canonical) + ".\"__ruvir_files\"";
    sqlite3_stmt* st = nullptr;
    std::string sql = "SELECT count(*) FROM " + table + " WHERE name = ?1 AND name <> ?2";
    sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, newName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, logical.c_str(), -1, SQLITE_TRANSIENT);
    const bool taken = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) > 0;
    sqlite3_finalize(st);
    if (taken)
        throw SqlError(errors::kFileNameInUse,
                       "The file name '" + newName + "' is already in use. Choose another name.");
    sql = "UPDATE " + table + " SET name = ?1 WHERE name = ?2";
    sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, newName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, logical.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw SqlError(errors::kModifyFileFailed,
                       std::string("MODIFY FILE failed: ") + sqlite3_errmsg(m_db) + ".");
    if (sqlite3_changes(m_db) == 0)
        throw SqlError(errors::kModifyFileFailed,
                       "MODIFY FILE failed. File '" + logical + "' does not exist.");
}

} // namespace sqlserver
