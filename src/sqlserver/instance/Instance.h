// The local instance: a directory (its SQLPath) with Data/ holding master.mdf and one .mdf/_log.ldf
// pair per database, a state file (running or stopped), the locks of the databases in use, the records
// of operations under way, and a configuration file that names it and the directories that backup and
// restore may use. The configuration file is $RUVIR_SQL_CONFIG when set, else
// ~/.config/ruvir/sqlserver.conf.
#pragma once

#include "sqlserver/instance/InstanceConfig.h"
#include "sqlserver/instance/LockWait.h"

#include <string>
#include <vector>

struct sqlite3;

namespace sqlserver {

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
    // Reorders master's text keys once by the texts' collation of this version.
    static void reorderMasterKeys(const InstanceConfig& config);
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

} // namespace sqlserver
