// Statements on whole databases: create, drop, backup, restore, logical file names, user types.
#include "sqlserver/BackupFile.h"
#include "sqlserver/Session.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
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
        throw SqlError("The database name '" + name + "' cannot be used for a file name on this instance.");
}

// A database file of the instance starts as every SQLite file does; its log files are empty.
bool isOurs(const std::string& path, const std::string& type)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    if (type != "D")
        return fs::file_size(path, ec) == 0;
    char header[16] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(header, sizeof header);
    return in.gcount() == 16 && std::string(header, 16) == std::string("SQLite format 3\0", 16);
}

std::string inUse(const std::string& name)
{
    return "Exclusive access could not be obtained because the database '" + name + "' is in use.";
}

void syncDirectory(const fs::path& dir)
{
    if (FILE* f = std::fopen(dir.c_str(), "r")) {
        std::fclose(f);
    }
}

} // namespace

void Session::setCopyProgressHook(std::function<bool(int, int)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_copyHook = std::move(hook);
}

void Session::createType(const std::string& name, const std::string& base)
{
    std::vector<Token> toks;
    std::string err;
    if (!tokenize(base, toks, err) || toks.empty() || toks[0].kind != TokKind::Ident)
        throw SqlError("Cannot find data type " + base + ".");
    std::vector<std::string> args;
    for (size_t i = 1; i < toks.size(); ++i)
        if (toks[i].kind == TokKind::Number || toks[i].is("max"))
            args.push_back(toLower(toks[i].text));
    if (!mapColumnType(toLower(toks[0].text), args))
        throw SqlError("Cannot find data type " + toks[0].text + ".");
    attach(m_current);
    sqlite3_stmt* st = nullptr;
    const std::string sql =
        "INSERT INTO " + Translator::quoteName(m_current) + ".\"__ruvir_types\" VALUES (?1, ?2)";
    sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, base.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw SqlError("The type '" + name + "' already exists, or you do not have permission to create it.");
}

void Session::createDatabase(const std::string& name)
{
    checkDatabaseName(name);
    if (m_tranLevel > 0)
        throw SqlError("CREATE DATABASE statement not allowed within multi-statement transaction.");
    std::string canonical, file;
    if (lookupDatabase(name, canonical, file))
        throw SqlError("Database '" + canonical + "' already exists. Choose a different database name.");
    const std::string mdf = m_config.dataDir() + "/" + name + ".mdf";
    const std::string ldf = m_config.dataDir() + "/" + name + "_log.ldf";
    for (const auto& f : {mdf, ldf})
        if (fs::exists(f))
            throw SqlError(
                "Cannot create file '" + f +
                "' because it already exists. Change the file path or the file name, and retry the "
                "operation.");
    DbLock lock;
    if (!lock.acquire(m_config.lockFile(name), DbLock::Mode::Exclusive))
        throw SqlError(inUse(name));
    const std::string tmp = mdf + ".creating";
    std::error_code ec;
    fs::remove(tmp, ec);
    std::string error;
    sqlite3* db = openDatabaseFile(tmp, true, error);
    const bool ok = db && Instance::createDatabaseCatalogue(db, "main", name, mdf, name + "_log", ldf, error);
    if (db)
        sqlite3_close(db);
    if (!ok) {
        fs::remove(tmp, ec);
        throw SqlError("CREATE DATABASE failed: " + error);
    }
    std::ofstream(ldf, std::ios::app).close();
    fs::rename(tmp, mdf, ec);
    execRaw("INSERT INTO master.sysdatabases(name, dbid, crdate, filename) SELECT " +
            Translator::quoteString(name) + ", max(dbid) + 1, ruvir_getdate(), " +
            Translator::quoteString(mdf) + " FROM master.sysdatabases");
}

void Session::dropDatabase(const std::string& name)
{
    if (m_tranLevel > 0)
        throw SqlError("DROP DATABASE statement cannot be used inside a user transaction.");
    std::string canonical, file;
    if (!lookupDatabase(name, canonical, file))
        throw SqlError("Cannot drop the database '" + name +
                       "', because it does not exist or you do not have "
                       "permission.");
    if (equalsIgnoreCase(canonical, "master"))
        throw SqlError("Cannot drop the database 'master' because it is a system database.");
    if (equalsIgnoreCase(canonical, m_current))
        throw SqlError("Cannot drop database \"" + canonical + "\" because it is currently in use.");
    detach(canonical);
    DbLock lock;
    if (!lock.acquire(m_config.lockFile(canonical), DbLock::Mode::Exclusive))
        throw SqlError("Cannot drop database \"" + canonical + "\" because it is currently in use.");
    std::vector<std::string> files{file, file + "-journal"};
    std::string error;
    if (sqlite3* db = openDatabaseFile(file, false, error)) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT filename FROM \"__ruvir_files\"", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                files.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    execRaw("DELETE FROM master.sysdatabases WHERE name = " + Translator::quoteString(canonical));
    // The data file goes, and of the other files only the empty log files this instance makes: a
    // file name pointing at something else never costs that file.
    std::error_code ec;
    for (size_t i = 0; i < files.size(); ++i)
        if (i < 2 || (fs::is_regular_file(files[i], ec) && fs::file_size(files[i], ec) == 0))
            fs::remove(files[i], ec);
}

CopyHook Session::statsHook(int stats, BatchResult& out)
{
    int next = stats; // the next percentage to report
    return [this, stats, next, &out, test = copyHook()](int done, int total) mutable {
        if (stats > 0 && total > 0)
            for (const int percent = int(int64_t(done) * 100 / total); next <= percent && next <= 100;
                 next += stats)
                addInfoMessage(out, std::to_string(next) + " percent processed.");
        return !test || test(done, total);
    };
}

void Session::backupDatabase(const Stmt& s, const std::string& path, BatchResult& out)
{
    const std::string& name = s.name;
    if (m_tranLevel > 0)
        throw SqlError("Cannot perform a backup or restore operation within a transaction.");
    std::string canonical, file;
    if (!lookupDatabase(name, canonical, file))
        throw SqlError("Could not locate entry in sysdatabases for database '" + name +
                       "'. No entry found with that name. Make sure that the name is entered correctly.");
    long long pages = 0;
    std::string error;
    if (!writeBackup(file, canonical, path, statsHook(s.stats, out), pages, error))
        throw SqlError(error + " BACKUP DATABASE is terminating abnormally.");
    addInfoMessage(out, "BACKUP DATABASE successfully processed " + std::to_string(pages) + " pages.");
}

void Session::restoreFileList(const std::string& path, BatchResult& out)
{
    BackupInfo info;
    std::string error;
    if (!readBackupInfo(path, info, error))
        throw SqlError(error + " RESTORE FILELIST is terminating abnormally.");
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
        throw SqlError("Cannot perform a backup or restore operation within a transaction.");
    checkDatabaseName(s.name);
    BackupInfo info;
    std::string error;
    if (!readBackupInfo(path, info, error))
        throw SqlError(error + abnormal);
    std::vector<BackupFileEntry> files = info.files;
    for (const auto& [fromPos, toPos] : s.moves) {
        const std::string logical = evaluate(fromPos).toString();
        const std::string physical = evaluate(toPos).toString();
        bool found = false;
        for (auto& f : files)
            if (equalsIgnoreCase(f.logicalName, logical)) {
                f.physicalName = physical;
                found = true;
            }
        if (!found)
            throw SqlError("Logical file '" + logical + "' is not part of database '" + info.databaseName +
                           "'. Use RESTORE FILELISTONLY to list the logical file names." + abnormal);
    }
    const BackupFileEntry* data = nullptr;
    for (const auto& f : files)
        if (f.type == "D" && !data)
            data = &f;
    if (!data)
        throw SqlError("The backup on device '" + path + "' holds no data file." + abnormal);
    std::string canonical, oldFile;
    const bool exists = lookupDatabase(s.name, canonical, oldFile);
    const std::string name = exists ? canonical : s.name;
    if (exists && !s.replace && !equalsIgnoreCase(info.databaseName, name))
        throw SqlError("The backup set holds a backup of a database other than the existing '" + name +
                       "' database." + abnormal);
    std::error_code ec;
    for (const auto& f : files) {
        const fs::path p(f.physicalName);
        if (!p.has_parent_path() || !fs::is_directory(p.parent_path(), ec))
            throw SqlError("Directory lookup for the file \"" + f.physicalName +
                           "\" failed with the operating system error 2(The system cannot find the file "
                           "specified.)." +
                           abnormal);
        // A file of another database is never overwritten.
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT name FROM master.sysdatabases WHERE filename = ?1 AND name <> ?2",
                           -1, &st, nullptr);
        sqlite3_bind_text(st, 1, f.physicalName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        std::string owner;
        if (sqlite3_step(st) == SQLITE_ROW)
            owner = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        if (!owner.empty())
            throw SqlError("The file '" + f.physicalName +
                           "' cannot be overwritten. It is being used by database '" + owner + "'." +
                           abnormal);
        // Even with REPLACE, only a database file (or an empty log file) of this instance is overwritten.
        if (fs::exists(f.physicalName, ec) && !isOurs(f.physicalName, f.type))
            throw SqlError("The file '" + f.physicalName +
                           "' exists and is not a file of a database of this instance; RESTORE will not "
                           "overwrite it." +
                           abnormal);
        if (!exists && !s.replace && fs::exists(f.physicalName, ec))
            throw SqlError("The file '" + f.physicalName +
                           "' already exists; RESTORE ... WITH REPLACE would "
                           "overwrite it." +
                           abnormal);
    }
    if (equalsIgnoreCase(name, m_current))
        throw SqlError(inUse(name) + abnormal);
    detach(name);
    DbLock lock;
    if (!lock.acquire(m_config.lockFile(name), DbLock::Mode::Exclusive))
        throw SqlError(inUse(name) + abnormal);
    // Written beside its target and renamed in when complete: an interrupted restore leaves the old
    // database as it was.
    const std::string target = data->physicalName;
    const std::string tmp = target + ".restoring";
    fs::remove(tmp, ec);
    if (!copyBackupToDatabase(path, tmp, files, statsHook(s.stats, out), error)) {
        fs::remove(tmp, ec);
        throw SqlError(error + abnormal);
    }
    if (fs::exists(target + "-journal", ec)) {
        // A hot journal belongs to the old file: let SQLite roll it back before the file goes.
        if (sqlite3* old = openDatabaseFile(target, false, error)) {
            execSql(old, "SELECT count(*) FROM sqlite_master", error);
            sqlite3_close(old);
        }
    }
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw SqlError("Cannot write the file '" + target + "': " + ec.message() + "." + abnormal);
    }
    syncDirectory(fs::path(target).parent_path());
    for (const auto& f : files)
        if (f.type != "D")
            std::ofstream(f.physicalName, std::ios::app).close();
    if (exists) {
        execRaw("UPDATE master.sysdatabases SET filename = " + Translator::quoteString(target) +
                " WHERE name = " + Translator::quoteString(name));
        if (oldFile != target)
            fs::remove(oldFile, ec);
    } else {
        execRaw("INSERT INTO master.sysdatabases(name, dbid, crdate, filename) SELECT " +
                Translator::quoteString(name) + ", max(dbid) + 1, ruvir_getdate(), " +
                Translator::quoteString(target) + " FROM master.sysdatabases");
    }
    addInfoMessage(out, "RESTORE DATABASE successfully processed " + std::to_string(info.pages) + " pages.");
}

void Session::modifyFile(const std::string& db, const std::string& logical, const std::string& newName)
{
    std::string canonical, file;
    if (!lookupDatabase(db, canonical, file))
        throw SqlError("Database '" + db + "' does not exist. Make sure that the name is entered correctly.");
    attach(canonical);
    const std::string table = Translator::quoteName(canonical) + ".\"__ruvir_files\"";
    sqlite3_stmt* st = nullptr;
    std::string sql = "SELECT count(*) FROM " + table + " WHERE name = ?1 AND name <> ?2";
    sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, newName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, logical.c_str(), -1, SQLITE_TRANSIENT);
    const bool taken = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) > 0;
    sqlite3_finalize(st);
    if (taken)
        throw SqlError("The file name '" + newName + "' is already in use. Choose another name.");
    sql = "UPDATE " + table + " SET name = ?1 WHERE name = ?2";
    sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, newName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, logical.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw SqlError(std::string("MODIFY FILE failed: ") + sqlite3_errmsg(m_db) + ".");
    if (sqlite3_changes(m_db) == 0)
        throw SqlError("MODIFY FILE failed. File '" + logical + "' does not exist.");
}

} // namespace sqlserver
