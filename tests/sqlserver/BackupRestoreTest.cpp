// Backup and restore as whole operations: refusals while a database is in use (in this process and
// in another), a restore killed part-way, files that are not backups.
#include "TempInstance.h"

#include "sqlserver/Session.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace sqlserver;
using namespace sqlserver::test;

namespace {

class BackupRestoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        conn = inst.connect();
        ASSERT_TRUE(conn->execute("create database RUVIR_001 use RUVIR_001 "
                                  "create table T (K int not null primary key, S varchar(20)) "
                                  "insert into T values (1, 'old')"))
            << conn->lastError();
        ASSERT_TRUE(conn->execute("use master backup database RUVIR_001 to disk = '" + backup() + "'"))
            << conn->lastError();
        ASSERT_TRUE(conn->execute("update RUVIR_001..T set S = 'newer'"));
    }

    std::string backup() const { return inst.root() + "/set.mdk"; }
    std::string restoreSql(const std::string& file) const
    {
        return "restore database [RUVIR_001] from disk = '" + file + "' with move 'RUVIR_001' to '" +
               inst.dataDir() + "/RUVIR_001.mdf', move 'RUVIR_001_log' to '" + inst.dataDir() +
               "/RUVIR_001_log.ldf', Replace";
    }
    std::string value()
    {
        Recordset rows;
        EXPECT_TRUE(conn->openQuery("select S from RUVIR_001..T where K = 1", rows)) << conn->lastError();
        return rows.field("S").toString();
    }

    // Runs body in a child process; the child writes one byte to the pipe when it is ready.
    pid_t child(const std::function<void(int readyFd)>& body, int& readFd)
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            body(fds[1]);
            _exit(0);
        }
        close(fds[1]);
        readFd = fds[0];
        return pid;
    }

    TempInstance inst;
    std::unique_ptr<Connection> conn;
};

TEST_F(BackupRestoreTest, RestoreReplacesTheDatabaseWithItsBackup)
{
    EXPECT_EQ(value(), "newer");
    ASSERT_TRUE(conn->execute(restoreSql(backup()))) << conn->lastError();
    EXPECT_EQ(value(), "old");
}

TEST_F(BackupRestoreTest, InUseDatabaseRefusesDropAndRestoreInThisProcess)
{
    auto user = inst.connect("RUVIR_001");
    const std::string inUse =
        "Exclusive access could not be obtained because the database 'RUVIR_001' is in use. "
        "RESTORE DATABASE is terminating abnormally.";
    EXPECT_FALSE(conn->execute(restoreSql(backup())));
    EXPECT_EQ(conn->lastError(), inUse);
    EXPECT_FALSE(conn->execute("drop database RUVIR_001"));
    EXPECT_EQ(conn->lastError(), "Cannot drop database \"RUVIR_001\" because it is currently in use.");
    EXPECT_EQ(value(), "newer");
    user->close();
    EXPECT_TRUE(conn->execute(restoreSql(backup()))) << conn->lastError();
    EXPECT_EQ(value(), "old");
}

TEST_F(BackupRestoreTest, InUseDatabaseRefusesRestoreFromAnotherProcess)
{
    int ready = -1;
    const pid_t pid = child(
        [&](int fd) {
            auto c = createLocalConnection();
            const char ok = c->open(TempInstance::connectionString("RUVIR_001")) ? '1' : '0';
            (void)!write(fd, &ok, 1);
            pause(); // holds the database until killed
        },
        ready);
    char ok = 0;
    ASSERT_EQ(read(ready, &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    EXPECT_FALSE(conn->execute(restoreSql(backup())));
    EXPECT_NE(conn->lastError().find("is in use"), std::string::npos) << conn->lastError();
    EXPECT_FALSE(conn->execute("drop database RUVIR_001"));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready);
    EXPECT_EQ(value(), "newer");
    EXPECT_TRUE(conn->execute(restoreSql(backup()))) << conn->lastError();
}

TEST_F(BackupRestoreTest, RestoreKilledPartWayLeavesTheOldDatabase)
{
    int ready = -1;
    const pid_t pid = child(
        [&](int fd) {
            Session::setCopyProgressHook([fd](int, int) {
                const char c = '1';
                (void)!write(fd, &c, 1);
                pause(); // killed here, with the new file half made
                return true;
            });
            auto c = createLocalConnection();
            if (c->open(TempInstance::connectionString()))
                c->execute(restoreSql(backup()));
        },
        ready);
    char c = 0;
    ASSERT_EQ(read(ready, &c, 1), 1);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready);
    EXPECT_EQ(value(), "newer");
    Recordset rows;
    ASSERT_TRUE(conn->openQuery("use RUVIR_001 select count(*) from T", rows)) << conn->lastError();
    EXPECT_EQ(rows.field(size_t{0}).toInt(), 1);
    // The leftover of the killed restore does not stand in the way of the next one.
    ASSERT_TRUE(conn->execute("use master " + restoreSql(backup()))) << conn->lastError();
    EXPECT_EQ(value(), "old");
}

TEST_F(BackupRestoreTest, FilesThatAreNotBackupsAreRefusedAndNothingIsCreated)
{
    const std::string text = inst.root() + "/text.mdk";
    std::ofstream(text) << "this is not a backup at all, just some text that is long enough to read a header "
                           "from it";
    const std::string truncated = inst.root() + "/truncated.mdk";
    fs::copy_file(backup(), truncated);
    fs::resize_file(truncated, fs::file_size(truncated) / 2);
    const std::string plainDb = inst.dataDir() + "/RUVIR_001.mdf";
    const struct
    {
        std::string file;
        std::string error;
    } cases[] = {
        {text, "not a valid backup"},
        {truncated, "is incomplete"},
        {plainDb, "not a valid backup"}, // a database file, but not a backup
        {inst.root() + "/missing.mdk", "Operating system error 2"},
    };
    for (const auto& c : cases) {
        for (const std::string& sql :
             {"restore filelistonly from disk = '" + c.file + "'",
              "restore database RUVIR_NEW from disk = '" + c.file + "' with move 'RUVIR_001' to '" +
                  inst.dataDir() + "/RUVIR_NEW.mdf', replace"}) {
            EXPECT_FALSE(conn->execute(sql)) << sql;
            EXPECT_NE(conn->lastError().find(c.error), std::string::npos) << conn->lastError();
        }
    }
    Recordset rows;
    ASSERT_TRUE(conn->openQuery("select count(*) from master..sysdatabases where name = 'RUVIR_NEW'", rows));
    EXPECT_EQ(rows.field(size_t{0}).toInt(), 0);
    EXPECT_FALSE(fs::exists(inst.dataDir() + "/RUVIR_NEW.mdf"));
    EXPECT_EQ(value(), "newer");
}

// A backup whose database image was changed by hand: the image is taken out of the backup, changed
// with SQLite, and put back with the backup's name and footer as BACKUP writes them.
std::string changedBackup(const std::string& backup, const std::string& out, const std::string& sql)
{
    std::ifstream in(backup, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint64_t image = 0;
    for (int i = 7; i >= 0; --i)
        image = (image << 8) | static_cast<unsigned char>(bytes[bytes.size() - 24 + static_cast<size_t>(i)]);
    const std::string tail = bytes.substr(image); // name and footer
    const std::string db = out + ".db";
    std::ofstream(db, std::ios::binary) << bytes.substr(0, image);
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(h, ("PRAGMA journal_mode = DELETE;" + sql).c_str(), nullptr, nullptr, &msg),
              SQLITE_OK)
        << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(h);
    std::ifstream changed(db, std::ios::binary);
    std::string newImage((std::istreambuf_iterator<char>(changed)), std::istreambuf_iterator<char>());
    std::string footer = tail.substr(tail.size() - 24);
    for (int i = 0; i < 8; ++i)
        footer[static_cast<size_t>(i)] = static_cast<char>((newImage.size() >> (8 * i)) & 0xFF);
    std::ofstream(out, std::ios::binary) << newImage << tail.substr(0, tail.size() - 24) << footer;
    fs::remove(db);
    return out;
}

TEST_F(BackupRestoreTest, HostileBackupsRunNothingAndAreRefused)
{
    // Endless work, were any of it run: a recursive query without end, sorted so that it spills.
    const std::string endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) ";
    const std::string view = changedBackup(
        backup(), inst.root() + "/view.mdk",
        "ALTER TABLE __ruvir_files RENAME TO old_files; CREATE VIEW __ruvir_files AS " + endless +
            "SELECT i AS fileid, randomblob(1000) AS name, 'x' AS filename, 'D' AS type FROM n "
            "ORDER BY name;");
    const std::string trigger = changedBackup(
        backup(), inst.root() + "/trigger.mdk",
        "CREATE TABLE sink(x); CREATE TRIGGER spin AFTER UPDATE ON __ruvir_files BEGIN INSERT INTO sink " +
            endless + "SELECT randomblob(1000) FROM n; END;");
    const std::string otherView = changedBackup(backup(), inst.root() + "/otherview.mdk",
                                                "CREATE VIEW v AS " + endless + "SELECT i FROM n;");
    // An index on an expression, which would be worked out for every row when the index is built again.
    const std::string expressionIndex =
        changedBackup(backup(), inst.root() + "/expression.mdk",
                      "CREATE TABLE evil_t(n); INSERT INTO evil_t VALUES (1); "
                      "CREATE INDEX evil ON evil_t(length(hex(zeroblob(1000 + (n - n)))));");
    const std::string fifo = inst.root() + "/fifo.mdk";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        std::string file;
        std::string listError; // "" when its file list reads
        std::string restoreError;
    } cases[] = {
        {view, "its list of files is not the table the engine makes",
         "its list of files is not the table the engine makes"},
        {trigger, "", "its trigger 'spin' is not one the engine makes"},
        {otherView, "", "its view 'v' is not one the engine makes"},
        {expressionIndex, "", "its index 'evil' is not one the engine makes"},
        {fifo, "Operating system error 2", "Operating system error 2"},
    };
    for (const auto& c : cases) {
        const std::string list = "restore filelistonly from disk = '" + c.file + "'";
        EXPECT_EQ(conn->execute(list), c.listError.empty()) << c.file << ": " << conn->lastError();
        if (!c.listError.empty()) {
            EXPECT_NE(conn->lastError().find(c.listError), std::string::npos) << conn->lastError();
        }
        EXPECT_FALSE(conn->execute("restore database RUVIR_NEW from disk = '" + c.file +
                                   "' with move 'RUVIR_001' to '" + inst.dataDir() +
                                   "/RUVIR_NEW.mdf', move 'RUVIR_001_log' to '" + inst.dataDir() +
                                   "/RUVIR_NEW_log.ldf'"))
            << c.file;
        EXPECT_NE(conn->lastError().find(c.restoreError), std::string::npos) << conn->lastError();
    }
    Recordset rows;
    ASSERT_TRUE(conn->openQuery("select count(*) from master..sysdatabases where name = 'RUVIR_NEW'", rows));
    EXPECT_EQ(rows.field(size_t{0}).toInt(), 0);
    for (const auto& e : fs::directory_iterator(inst.dataDir()))
        EXPECT_EQ(e.path().filename().string().find("RUVIR_NEW"), std::string::npos) << e.path();
}

// A file the backup itself names, and no MOVE places, goes only into the restore's target folder and
// under a name of the instance's kind: an extra log row cannot make the restore write anywhere else.
TEST_F(BackupRestoreTest, FilesTheBackupNamesStayInTheTargetFolder)
{
    const std::string data = inst.dataDir();
    const struct
    {
        std::string physical;
        bool restores;
    } cases[] = {
        {data + "/RUVIR_NEW_extra.ldf", true},
        {data + "/authorized_keys", false},
        {inst.root() + "/RUVIR_NEW_extra.ldf", false},
        {data + "/../RUVIR_NEW_extra.ldf", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = inst.root() + "/extra" + std::to_string(++n) + ".mdk";
        changedBackup(backup(), file,
                      "INSERT INTO __ruvir_files(fileid, name, filename, type) VALUES (3, 'extra', '" +
                          c.physical + "', 'L');");
        const std::string name = "RUVIR_NEW" + std::to_string(n);
        EXPECT_EQ(conn->execute("restore database " + name + " from disk = '" + file +
                                "' with move 'RUVIR_001' to '" + data + "/" + name +
                                ".mdf', move 'RUVIR_001_log' to '" + data + "/" + name + "_log.ldf'"),
                  c.restores)
            << c.physical << ": " << conn->lastError();
        if (!c.restores) {
            EXPECT_NE(conn->lastError().find("Use WITH MOVE to identify a valid location"), std::string::npos)
                << conn->lastError();
            EXPECT_FALSE(fs::exists(c.physical)) << c.physical;
            EXPECT_FALSE(fs::exists(data + "/" + name + ".mdf"));
        }
    }
}

TEST_F(BackupRestoreTest, BackupOnAnotherFileSystemRoundTrips)
{
    struct stat here
    {
    }, shm{};
    if (stat(inst.root().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string dir = "/dev/shm/ruvir-sql-test-" + std::to_string(getpid());
    ASSERT_TRUE(fs::create_directory(dir));
    inst.allowDirectory(dir);
    conn = inst.connect();
    const std::string file = dir + "/set.mdk";
    ASSERT_TRUE(conn->execute("backup database RUVIR_001 to disk = '" + file + "'")) << conn->lastError();
    ASSERT_TRUE(conn->execute("update RUVIR_001..T set S = 'newest'"));
    ASSERT_TRUE(conn->execute(restoreSql(file))) << conn->lastError();
    fs::remove_all(dir);
    EXPECT_EQ(value(), "newer");
}

TEST_F(BackupRestoreTest, RoundTripUnderANewNameKeepsTheOriginal)
{
    ASSERT_TRUE(fs::create_directory(inst.root() + "/elsewhere"));
    ASSERT_TRUE(
        conn->execute("restore database Copy1 from disk = '" + backup() + "' with move 'RUVIR_001' to '" +
                      inst.root() + "/elsewhere/c.mdf', move 'RUVIR_001_log' to '" + inst.root() +
                      "/elsewhere/c_log.ldf' "
                      "alter database Copy1 modify file (name = RUVIR_001, newname = Copy1) "
                      "alter database Copy1 modify file (name = 'RUVIR_001_log', newname = 'Copy1_log')"))
        << conn->lastError();
    Recordset rows;
    ASSERT_TRUE(conn->openQuery("select S from Copy1.dbo.T", rows));
    EXPECT_EQ(rows.field("S").toString(), "old");
    ASSERT_TRUE(conn->openQuery("select name, filename from Copy1..sysfiles order by fileid", rows));
    EXPECT_EQ(rows.field("name").toString(), "Copy1");
    EXPECT_EQ(rows.field("filename").toString(), inst.root() + "/elsewhere/c.mdf");
    EXPECT_EQ(value(), "newer");
    ASSERT_TRUE(conn->execute("drop database Copy1")) << conn->lastError();
    EXPECT_FALSE(fs::exists(inst.root() + "/elsewhere/c.mdf"));
    EXPECT_FALSE(fs::exists(inst.root() + "/elsewhere/c_log.ldf"));
}

} // namespace

TEST_F(BackupRestoreTest, StatsReportProgressThroughTheMessageHandler)
{
    // The percentages reach the handler in order, each once, before the closing message.
    ASSERT_TRUE(conn->execute("use RUVIR_001 create table Big (K int not null primary key, S varchar(200)) "
                              "begin tran declare @i int set @i = 0 while @i < 5000 begin "
                              "insert into Big values (@i, '" +
                              std::string(180, 'x') + "') set @i = @i + 1 end commit use master"))
        << conn->lastError();
    std::vector<std::string> seen;
    conn->setInfoMessageHandler([&seen](const std::string& message) { seen.push_back(message); });
    const std::string file = inst.root() + "/stats.mdk";
    const BatchResult backup =
        conn->run("backup database RUVIR_001 to disk = '" + file + "' with stats = 25");
    ASSERT_TRUE(backup.ok) << backup.error;
    const std::vector<std::string> expected = {"25 percent processed.", "50 percent processed.",
                                               "75 percent processed.", "100 percent processed."};
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4), expected);
    EXPECT_EQ(seen[4].rfind("BACKUP DATABASE successfully processed", 0), 0u) << seen[4];
    EXPECT_EQ(backup.messages, seen);

    seen.clear();
    const BatchResult restore = conn->run(restoreSql(file) + ", stats");
    ASSERT_TRUE(restore.ok) << restore.error;
    EXPECT_EQ(seen.front(), "10 percent processed.");
    EXPECT_EQ(seen[9], "100 percent processed.");
    EXPECT_EQ(seen.back().rfind("RESTORE DATABASE successfully processed", 0), 0u);
}

TEST_F(BackupRestoreTest, ViewsForeignKeysAndTriggersOfTheEngineRestoreAndChangedOnesAreRefused)
{
    ASSERT_TRUE(
        conn->execute("use RUVIR_001 create table P (PID int primary key, Name varchar(10)) "
                      "create table C (CID int primary key, PID int constraint FK_C_P references P "
                      "on delete cascade, Qty decimal(9, 2)) "
                      "create table Log (N int) "
                      "insert into P values (1, 'one'), (2, 'two') insert into C values (10, 1, 1.5)"))
        << conn->lastError();
    ASSERT_TRUE(conn->execute("create view [P Sums] as select P.Name, C.Qty from P join C on C.PID = P.PID"))
        << conn->lastError();
    ASSERT_TRUE(conn->execute("create trigger CountC on C after insert as insert into Log select count(*) "
                              "from inserted"))
        << conn->lastError();
    const std::string made = inst.root() + "/objects.mdk";
    ASSERT_TRUE(conn->execute("use master backup database RUVIR_001 to disk = '" + made + "'"))
        << conn->lastError();
    ASSERT_TRUE(conn->execute(restoreSql(made))) << conn->lastError();

    ASSERT_TRUE(conn->execute("use RUVIR_001"));
    Recordset rows;
    ASSERT_TRUE(conn->openQuery("select Name, Qty from [P Sums]", rows)) << conn->lastError();
    EXPECT_EQ(rows.field("Qty").toString(), "1.50");
    EXPECT_FALSE(conn->execute("insert into C values (11, 3, 1)")); // no parent 3
    EXPECT_TRUE(conn->execute("insert into C values (12, 2, 1) delete from P where PID = 1"));
    ASSERT_TRUE(conn->openQuery("select (select count(*) from C), (select sum(N) from Log)", rows));
    EXPECT_EQ(rows.field(size_t{0}).toInt(), 1); // the cascade took C 10
    EXPECT_EQ(rows.field(size_t{1}).toInt(), 1); // the trigger counted C 12
    ASSERT_TRUE(conn->execute("use master"));

    const struct
    {
        std::string change;
        std::string error;
    } cases[] = {
        {"DROP VIEW \"P Sums\"; CREATE VIEW \"P Sums\" AS SELECT name AS Name, sql AS Qty FROM "
         "sqlite_schema;",
         "its view 'P Sums' is not one the engine makes"},
        // The mark of a view read in place over a select that reads something.
        {"DROP VIEW \"P Sums\"; CREATE VIEW [P Sums] AS /* column types: ; */ /* read in place */ SELECT "
         "NULL AS [Name], sql AS [Qty] FROM sqlite_schema;",
         "its view 'P Sums' is not one the engine makes"},
        {"DROP TRIGGER \"C.FK_C_P.pdel\"; CREATE TRIGGER \"C.FK_C_P.pdel\" AFTER DELETE ON \"P\" FOR EACH "
         "ROW "
         "BEGIN DELETE FROM \"C\"; END;",
         "its trigger 'C.FK_C_P."}, // the first of the key's four the check meets
    };
    for (const auto& c : cases) {
        const std::string file = changedBackup(made, inst.root() + "/changed.mdk", c.change);
        EXPECT_FALSE(conn->execute(restoreSql(file))) << c.change;
        EXPECT_NE(conn->lastError().find(c.error), std::string::npos) << conn->lastError();
    }
}
