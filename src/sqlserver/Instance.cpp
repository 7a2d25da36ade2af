#include "sqlserver/Instance.h"

#include "sqlserver/Functions.h"
#include "sqlserver/Tokenizer.h"
#include "sqlserver/Translator.h"

#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace sqlserver {

namespace {

std::string home()
{
    const char* h = std::getenv("HOME");
    return h && *h ? h : "/tmp";
}

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Verifying an Argon2 hash takes a good fraction of a second; a process that has verified a password
// once keeps a keyed digest of it so that opening further connections stays quick.
std::mutex g_verifiedMutex;
std::set<std::string> g_verified;

std::string verifiedKey(const std::string& hash, const std::string& password)
{
    static unsigned char key[crypto_generichash_KEYBYTES];
    static std::once_flag once;
    std::call_once(once, [] { randombytes_buf(key, sizeof key); });
    unsigned char out[32];
    const std::string in = hash + '\0' + password;
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(in.data()), in.size(), key,
                       sizeof key);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

bool hashPassword(const std::string& password, std::string& hash, std::string& error, HashCost cost)
{
    if (sodium_init() < 0) {
        error = "The password hashing library could not be initialised.";
        return false;
    }
    char out[crypto_pwhash_STRBYTES];
    const bool minimal = cost == HashCost::Minimal;
    if (crypto_pwhash_str(out, password.data(), password.size(),
                          minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        error = "Hashing the password ran out of memory.";
        return false;
    }
    hash = out;
    return true;
}

} // namespace

bool execSql(sqlite3* db, const std::string& sql, std::string& error)
{
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        error = msg ? msg : sqlite3_errmsg(db);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

sqlite3* openDatabaseFile(const std::string& path, bool create, std::string& error)
{
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = "Cannot open the database file '" + path +
                "': " + (db ? sqlite3_errmsg(db) : "out of memory") + ".";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    setLockWait(db, kLockTimeoutMs);
    registerFunctions(db);
    return db;
}

void setLockWait(sqlite3* db, int timeoutMs)
{
    if (timeoutMs <= 0) {
        sqlite3_busy_handler(db, nullptr, nullptr);
        return;
    }
    // The first thousand looks come every 0.1 ms, then every millisecond; the time waited is at least the
    // sum of the sleeps, so the count alone tells when the time-out has passed.
    sqlite3_busy_handler(
        db,
        [](void* timeout, int count) {
            const long long limitUs = reinterpret_cast<intptr_t>(timeout) * 1000LL;
            const long long waitedUs = std::min(count, 1000) * 100LL + std::max(count - 1000, 0) * 1000LL;
            if (waitedUs >= limitUs)
                return 0;
            ::usleep(count < 1000 ? 100 : 1000);
            return 1;
        },
        reinterpret_cast<void*>(static_cast<intptr_t>(timeoutMs)));
}

std::string InstanceConfig::lockFile(const std::string& database) const
{
    return instanceDir + "/locks/" + toLower(database) + ".lock";
}

std::string InstanceConfig::defaultConfigPath()
{
    if (const char* env = std::getenv("RUVIR_SQL_CONFIG"); env && *env)
        return env;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/ruvir/sqlserver.conf";
    return home() + "/.config/ruvir/sqlserver.conf";
}

std::string InstanceConfig::defaultInstanceDir()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/ruvir/sqlserver";
    return home() + "/.local/share/ruvir/sqlserver";
}

bool InstanceConfig::load(InstanceConfig& out, std::string& error, const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        error = "The local SQL instance is not set up: its configuration file " + path +
                " is missing (run ruvir-sqlconf setup).";
        return false;
    }
    out = InstanceConfig{};
    out.configPath = path;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (trim(line.substr(0, eq)) == "instance_dir")
            out.instanceDir = trim(line.substr(eq + 1));
    }
    if (out.instanceDir.empty()) {
        error = "The configuration file " + path + " names no instance_dir.";
        return false;
    }
    return true;
}

bool InstanceConfig::save(std::string& error) const
{
    std::error_code ec;
    const fs::path p(configPath);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    const std::string tmp = configPath + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << "# Local SQL instance of the book-keeping server\ninstance_dir = " << instanceDir << "\n";
        if (!out) {
            error = "Cannot write the configuration file " + configPath + ".";
            return false;
        }
    }
    fs::rename(tmp, configPath, ec);
    if (ec) {
        error = "Cannot write the configuration file " + configPath + ": " + ec.message() + ".";
        return false;
    }
    return true;
}

bool Instance::createDatabaseCatalogue(sqlite3* db, const std::string& schema, const std::string& dataName,
                                       const std::string& dataFile, const std::string& logName,
                                       const std::string& logFile, std::string& error)
{
    const std::string s = Translator::quoteName(schema) + ".";
    const std::string sql =
        "CREATE TABLE " + s +
        "\"__ruvir_files\"(fileid INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE NOT NULL, "
        "type TEXT NOT NULL, filename TEXT NOT NULL);"
        "CREATE TABLE " +
        s +
        "\"__ruvir_types\"(name TEXT COLLATE NOCASE PRIMARY KEY, base TEXT NOT NULL);"
        "CREATE TABLE " +
        s +
        "\"__ruvir_constraints\"(table_name TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, "
        "kind TEXT);"
        "INSERT INTO " +
        s + "\"__ruvir_files\" VALUES (1, " + Translator::quoteString(dataName) + ", 'D', " +
        Translator::quoteString(dataFile) + "), (2, " + Translator::quoteString(logName) + ", 'L', " +
        Translator::quoteString(logFile) + ");";
    return execSql(db, sql, error);
}

bool Instance::setup(const InstanceConfig& config, const std::string& saPassword, std::string& error,
                     HashCost cost)
{
    if (exists(config)) {
        error = "An instance exists already in " + config.instanceDir + ".";
        return false;
    }
    std::error_code ec;
    fs::create_directories(config.dataDir(), ec);
    fs::create_directories(config.instanceDir + "/locks", ec);
    if (ec) {
        error = "Cannot create the instance directory " + config.instanceDir + ": " + ec.message() + ".";
        return false;
    }
    std::string hash;
    if (!hashPassword(saPassword, hash, error, cost))
        return false;
    // master is built beside its place and renamed in, so a failed setup leaves no half instance.
    const std::string tmp = config.masterFile() + ".new";
    fs::remove(tmp, ec);
    sqlite3* db = openDatabaseFile(tmp, true, error);
    if (!db)
        return false;
    const std::string logFile = config.dataDir() + "/mastlog.ldf";
    bool ok =
        execSql(
            db,
            "BEGIN;"
            "CREATE TABLE sysdatabases(name TEXT COLLATE NOCASE PRIMARY KEY, dbid INTEGER NOT NULL, "
            "crdate TEXT, filename TEXT NOT NULL, cmptlevel INTEGER DEFAULT 80, status INTEGER DEFAULT 0, "
            "mode INTEGER DEFAULT 0);"
            "CREATE TABLE syslogins(name TEXT COLLATE NOCASE PRIMARY KEY, password TEXT NOT NULL);",
            error) &&
        createDatabaseCatalogue(db, "main", "master", config.masterFile(), "mastlog", logFile, error) &&
        execSql(
            db,
            "INSERT INTO sysdatabases(name, dbid, crdate, filename) VALUES ('master', 1, ruvir_getdate(), " +
                Translator::quoteString(config.masterFile()) +
                ");"
                "INSERT INTO syslogins VALUES ('sa', " +
                Translator::quoteString(hash) + ");COMMIT;",
            error);
    sqlite3_close(db);
    if (ok) {
        std::ofstream(logFile, std::ios::app).close();
        fs::rename(tmp, config.masterFile(), ec);
        if (ec) {
            error = "Cannot create " + config.masterFile() + ": " + ec.message() + ".";
            ok = false;
        }
    }
    fs::remove(tmp, ec);
    return ok && setRunning(config, false, error) && config.save(error);
}

bool Instance::exists(const InstanceConfig& config)
{
    std::error_code ec;
    return fs::exists(config.masterFile(), ec);
}

bool Instance::isRunning(const InstanceConfig& config)
{
    // Asked before every batch: the answer is kept while the state file stays the same file.
    struct Known
    {
        std::string path;
        ino_t inode = 0;
        timespec mtime{};
        bool running = false;
    };
    thread_local Known known;
    const std::string path = config.stateFile();
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (known.path == path && known.inode == st.st_ino && known.mtime.tv_sec == st.st_mtim.tv_sec &&
        known.mtime.tv_nsec == st.st_mtim.tv_nsec)
        return known.running;
    std::ifstream in(path);
    std::string state;
    in >> state;
    known = Known{path, st.st_ino, st.st_mtim, state == "running" && exists(config)};
    return known.running;
}

bool Instance::setRunning(const InstanceConfig& config, bool running, std::string& error)
{
    const std::string tmp = config.stateFile() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << (running ? "running" : "stopped") << "\n";
        if (!out) {
            error = "Cannot write " + config.stateFile() + ".";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, config.stateFile(), ec);
    if (ec) {
        error = "Cannot write " + config.stateFile() + ": " + ec.message() + ".";
        return false;
    }
    return true;
}

bool Instance::setSaPassword(const InstanceConfig& config, const std::string& password, std::string& error,
                             HashCost cost)
{
    std::string hash;
    if (!hashPassword(password, hash, error, cost))
        return false;
    sqlite3* db = openDatabaseFile(config.masterFile(), false, error);
    if (!db)
        return false;
    const bool ok = execSql(
        db, "UPDATE syslogins SET password = " + Translator::quoteString(hash) + " WHERE name = 'sa'", error);
    sqlite3_close(db);
    return ok;
}

bool Instance::checkLogin(const InstanceConfig& config, const std::string& user, const std::string& password,
                          std::string& error)
{
    const std::string failed = "Login failed for user '" + user + "'.";
    sqlite3* db = openDatabaseFile(config.masterFile(), false, error);
    if (!db)
        return false;
    std::string hash;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT password FROM syslogins WHERE name = ?1", -1, &st, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            hash = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (hash.empty()) {
        error = failed;
        return false;
    }
    const std::string key = verifiedKey(hash, password);
    {
        std::lock_guard lock(g_verifiedMutex);
        if (g_verified.count(key))
            return true;
    }
    if (sodium_init() < 0 || crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) != 0) {
        error = failed;
        return false;
    }
    std::lock_guard lock(g_verifiedMutex);
    g_verified.insert(key);
    return true;
}

} // namespace sqlserver
