#include "sqlserver/BackupFile.h"

#include "sqlserver/Instance.h"
#include "sqlserver/Translator.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace sqlserver {

namespace {

constexpr int kPagesPerStep = 2048;

bool copyPages(sqlite3* from, sqlite3* to, const CopyHook& hook, long long& pages, std::string& error)
{
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b) {
        error = sqlite3_errmsg(to);
        return false;
    }
    int rc;
    do {
        rc = sqlite3_backup_step(b, kPagesPerStep);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(20);
        if (hook &&
            !hook(sqlite3_backup_pagecount(b) - sqlite3_backup_remaining(b), sqlite3_backup_pagecount(b))) {
            sqlite3_backup_finish(b);
            error = "The operation was cancelled.";
            return false;
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    pages = sqlite3_backup_pagecount(b);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        error = sqlite3_errstr(rc);
        return false;
    }
    return true;
}

std::string notValid(const std::string& path)
{
    return "The media family on device '" + path +
           "' is incorrectly formed: it is not a valid backup. SQL Server cannot process this media family.";
}

unsigned readBigEndian(const unsigned char* p, int n)
{
    unsigned v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

bool writeBackup(const std::string& sourceFile, const std::string& databaseName, const std::string& target,
                 const CopyHook& hook, long long& pages, std::string& error)
{
    const std::string tmp = target + ".partial";
    std::error_code ec;
    fs::remove(tmp, ec);
    if (fs::path(target).has_parent_path() && !fs::is_directory(fs::path(target).parent_path(), ec)) {
        error = "Cannot open backup device '" + target +
                "'. Operating system error 3(The system cannot find the path specified.).";
        return false;
    }
    sqlite3* from = openDatabaseFile(sourceFile, false, error);
    if (!from)
        return false;
    sqlite3* to = openDatabaseFile(tmp, true, error);
    bool ok = to && copyPages(from, to, hook, pages, error);
    sqlite3_close(from);
    ok = ok && execSql(to,
                       "CREATE TABLE \"__ruvir_backup\"(database_name TEXT, backup_finish_date TEXT);"
                       "INSERT INTO \"__ruvir_backup\" VALUES (" +
                           Translator::quoteString(databaseName) + ", ruvir_getdate());",
                       error);
    if (to)
        sqlite3_close(to);
    if (ok) {
        fs::rename(tmp, target, ec);
        if (ec) {
            error = "Cannot open backup device '" + target + "': " + ec.message() + ".";
            ok = false;
        }
    }
    if (!ok)
        fs::remove(tmp, ec);
    return ok;
}

bool readBackupInfo(const std::string& path, BackupInfo& info, std::string& error)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = "Cannot open backup device '" + path +
                "'. Operating system error 2(The system cannot find the file specified.).";
        return false;
    }
    // Check the SQLite header and the length it announces before SQLite reads anything.
    unsigned char header[100] = {};
    {
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(header), sizeof header);
        if (in.gcount() != sizeof header ||
            std::string(reinterpret_cast<char*>(header), 16) != std::string("SQLite format 3\0", 16)) {
            error = notValid(path);
            return false;
        }
    }
    unsigned pageSize = readBigEndian(header + 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    const unsigned pageCount = readBigEndian(header + 28, 4);
    const auto size = fs::file_size(path, ec);
    if (pageSize < 512 || pageCount == 0 || ec) {
        error = notValid(path);
        return false;
    }
    if (size < static_cast<unsigned long long>(pageSize) * pageCount) {
        error = "The backup on device '" + path +
                "' is incomplete: the file ends before the database it holds. "
                "RESTORE is terminating abnormally.";
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        error = notValid(path);
        return false;
    }
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, "SELECT database_name FROM \"__ruvir_backup\"", -1, &st, nullptr) ==
                  SQLITE_OK &&
              sqlite3_step(st) == SQLITE_ROW;
    if (ok)
        info.databaseName = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    st = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db, "SELECT fileid, name, filename, type FROM \"__ruvir_files\" ORDER BY fileid",
                            -1, &st, nullptr) == SQLITE_OK;
    info.files.clear();
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        BackupFileEntry e;
        e.fileId = sqlite3_column_int(st, 0);
        e.logicalName = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        e.physicalName = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        e.type = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        info.files.push_back(e);
    }
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(st);
    sqlite3_close(db);
    info.pages = pageCount;
    if (!ok)
        error = notValid(path);
    return ok;
}

bool copyBackupToDatabase(const std::string& backup, const std::string& target,
                          const std::vector<BackupFileEntry>& files, const CopyHook& hook, std::string& error)
{
    sqlite3* from = nullptr;
    if (sqlite3_open_v2(backup.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(from);
        error = notValid(backup);
        return false;
    }
    sqlite3* to = openDatabaseFile(target, true, error);
    long long pages = 0;
    bool ok = to && copyPages(from, to, hook, pages, error);
    sqlite3_close(from);
    std::string sql = "BEGIN; DROP TABLE \"__ruvir_backup\";";
    for (const auto& f : files)
        sql += "UPDATE \"__ruvir_files\" SET filename = " + Translator::quoteString(f.physicalName) +
               " WHERE fileid = " + std::to_string(f.fileId) + ";";
    ok = ok && execSql(to, sql + "COMMIT;", error);
    if (to)
        sqlite3_close(to);
    return ok;
}

} // namespace sqlserver
