// The local instance: a directory (its SQLPath) with Data/ holding master.mdf and one .mdf/_log.ldf
// pair per database, a state file (running or stopped), the locks of the databases in use, the records
// of operations under way, and a configuration file that names it and the directories that backup and
// restore may use. The configuration file is $RUVIR_SQL_CONFIG when set, else
// ~/.config/ruvir/sqlserver.conf.
#pragma once

#include "sqlserver/instance/InstanceFiles.h"

#include <string>
#include <vector>

struct sqlite3;

namespace sqlserver {

struct InstanceConfig
{
    std::string configPath;  // the file this was read from or is written to
    std::string instanceDir; // SQLPath
    // Directories besides the instance's own in which backup and restore may read and write files
    // ("allowed_dir = DIR" lines): the program's folder, as ruvir-sqlconf setup records it, and what an
    // administrator adds.
    std::vector<std::string> allowedDirs;
    // The network server ruvir-sqlservr: where it listens, and whether it refuses clients that do not
    // encrypt ("tcp_port", "listen_address", "force_encryption" lines).
    int tcpPort = 1433;
    std::string listenAddress = "0.0.0.0";
    bool forceEncryption = false;
    // The most connections one client address may hold at once ("max_connections_per_address"), and the
    // time a client has for its whole login, from connect to the answer ("login_deadline", seconds).
    int maxConnectionsPerAddress = 64;
    int loginDeadlineSeconds = 30;

    std::string dataDir() const { return instanceDir + "/Data"; }
    std::string masterFile() const { return dataDir() + "/master.mdf"; }
    std::string stateFile() const { return instanceDir + "/state"; }
    std::string locksDir() const { return instanceDir + "/locks"; }
    std::string pendingDir() const { return instanceDir + "/pending"; }
    // The network server's certificate and key (made by setup), process id and error log.
    std::string certificateFile() const { return instanceDir + "/tls/server.crt"; }
    std::string keyFile() const { return instanceDir + "/tls/server.key"; }
    std::string pidFile() const { return instanceDir + "/sqlservr.pid"; }
    std::string errorLogFile() const { return instanceDir + "/log/errorlog"; }
    // The in-use lock of a database by name, of a database file by identity, and of a path by the
    // identity of its directory and its name (a file that does not exist yet).
    std::string lockFile(const std::string& database) const;
    std::string fileLockFile(const FileId& id) const;
    std::string pathLockFile(const std::string& canonical) const;

    // True when a canonical path lies in the instance directory or in one of allowedDirs, and is no
    // database file's log, log index or journal.
    bool allows(const std::string& canonical) const;

    // $RUVIR_SQL_CONFIG, else $XDG_CONFIG_HOME/ruvir/sqlserver.conf, else ~/.config/ruvir/sqlserver.conf.
    static std::string defaultConfigPath();
    // $XDG_DATA_HOME/ruvir/sqlserver, else ~/.local/share/ruvir/sqlserver.
    static std::string defaultInstanceDir();

    // Reads the configuration; false with a message when it is missing or unreadable.
    static bool load(InstanceConfig& out, std::string& error, const std::string& path = defaultConfigPath());
    bool save(std::string& error) const;
};

// Work factor of the sa password hash (Argon2id). Minimal is for throw-away test instances only.
enum class HashCost
{
    Interactive,
    Minimal,
};

class Instance
{
public:
    // Creates the instance directory, Data/, master.mdf with the sa login, the configuration file;
    // leaves the instance stopped. Fails when master.mdf exists already.
    static bool setup(const InstanceConfig& config, const std::string& saPassword, std::string& error,
                      HashCost cost = HashCost::Interactive);
    static bool exists(const InstanceConfig& config);
    static bool isRunning(const InstanceConfig& config);
    // What the state file says; Unknown when it cannot be read (no descriptor left, an I/O error), which
    // is never to be taken for a stop.
    enum class RunState
    {
        Running,
        Stopped,
        Unknown,
    };
    static RunState runState(const InstanceConfig& config);
    static bool setRunning(const InstanceConfig& config, bool running, std::string& error);
    // Starts the instance: closes its directories and files to everyone but their owner, finishes or
    // rolls back what a crash left half done, and marks it running.
    static bool start(const InstanceConfig& config, std::string& error);
    // Gives every directory of the instance mode 0700 and every file mode 0600.
    static void tightenPermissions(const InstanceConfig& config);
    // Puts master and the databases it lists on the write-ahead log, where an earlier version left them on
    // SQLite's rollback journal.
    static void moveToWriteAheadLog(const InstanceConfig& config);
    // Marks the files master lists that an earlier version made without the instance's application_id.
    static void markListedFiles(const InstanceConfig& config);
    // Sets the sa password whatever state master's logins are in: a missing, damaged or altered
    // syslogins table is made again, and a missing sysdatabases from the database files of Data/.
    static bool setSaPassword(const InstanceConfig& config, const std::string& password, std::string& error,
                              HashCost cost = HashCost::Interactive);
    // Checks a login against master; the error is SQL Server's text.
    static bool checkLogin(const InstanceConfig& config, const std::string& user, const std::string& password,
                           std::string& error);

    // Creates the catalogue tables every database carries (logical files, user types, constraint names).
    static bool createDatabaseCatalogue(sqlite3* db, const std::string& schema, const std::string& dataName,
                                        const std::string& dataFile, const std::string& logName,
                                        const std::string& logFile, std::string& error);
};

// Runs SQL on a handle; false with SQLite's message.
bool execSql(sqlite3* db, const std::string& sql, std::string& error);
// Opens a SQLite file with the instance's functions and settings.
sqlite3* openDatabaseFile(const std::string& path, bool create, std::string& error);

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
