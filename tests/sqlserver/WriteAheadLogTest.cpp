// Database files on the write-ahead log: a backup holds the commits still in the log, a restore never
// reads the replaced file's log into the new file, drop leaves no log behind, start moves the files an
// earlier version left on the rollback journal, and no statement makes or reads a log as a file.
#include "TempInstance.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace sqlserver;
using namespace sqlserver::test;

namespace {

class WriteAheadLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        conn = inst.connect();
        ASSERT_TRUE(conn->execute("create database D use D create table T (K int not null primary key, "
                                  "S varchar(20)) insert into T values (1, 'old') use master"))
            << conn->lastError();
    }

    std::string file() const { return inst.dataDir() + "/D.mdf"; }
    std::string backup() const { return inst.root() + "/d.mdk"; }
    std::string value(const std::string& db = "D")
    {
        Recordset rows;
        EXPECT_TRUE(conn->openQuery("select S from " + db + "..T where K = 1", rows)) << conn->lastError();
        return rows.field("S").toString();
    }
    static int formatVersion(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        char header[20] = {};
        in.read(header, sizeof header);
        return header[18];
    }
    static void rawExec(const std::string& path, const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* msg = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
        sqlite3_free(msg);
        sqlite3_close(db);
    }
    // A log of commits SQLite has not yet taken back into the file, as a killed process leaves it.
    std::string logOf(const std::string& sql)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(db, ("PRAGMA wal_autocheckpoint = 0;" + sql).c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK);
        std::ifstream in(file() + "-wal", std::ios::binary);
        std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        sqlite3_close(db);
        return log;
    }
    std::vector<std::string> filesBeside() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(inst.dataDir()))
            if (e.path().filename().string().rfind("D.mdf", 0) == 0)
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempInstance inst;
    std::unique_ptr<Connection> conn;
};

TEST_F(WriteAheadLogTest, FilesAreOnTheLogAndABackupHoldsTheCommitsStillInIt)
{
    EXPECT_EQ(formatVersion(file()), 2);
    EXPECT_EQ(formatVersion(inst.config().masterFile()), 2);
    const auto holder = inst.connect("D"); // keeps the log open: nothing goes back into the file
    ASSERT_TRUE(holder->execute("update T set S = 'in the log'"));
    ASSERT_GT(fs::file_size(file() + "-wal"), 0u);
    ASSERT_TRUE(conn->execute("backup database D to disk = '" + backup() + "'")) << conn->lastError();
    EXPECT_EQ(formatVersion(backup()), 1); // a backup opened on its own never looks for a log
    ASSERT_TRUE(conn->execute("restore database E from disk = '" + backup() + "' with move 'D' to '" +
                              inst.dataDir() + "/E.mdf', move 'D_log' to '" + inst.dataDir() + "/E_log.ldf'"))
        << conn->lastError();
    EXPECT_EQ(value("E"), "in the log");
    EXPECT_EQ(formatVersion(inst.dataDir() + "/E.mdf"), 2);
}

TEST_F(WriteAheadLogTest, ABackupDoesNotWaitForAReaderThatKeepsAnOlderState)
{
    const auto reader = inst.connect("D");
    ASSERT_TRUE(reader->execute("begin tran select count(*) from T"));
    ASSERT_TRUE(inst.connect("D")->execute("update T set S = 'after'"));
    ASSERT_TRUE(conn->execute("backup database D to disk = '" + backup() +
                              "' restore database E from disk = '" + backup() + "' with move 'D' to '" +
                              inst.dataDir() + "/E.mdf', move 'D_log' to '" + inst.dataDir() + "/E_log.ldf'"))
        << conn->lastError();
    EXPECT_EQ(value("E"), "after");
    EXPECT_TRUE(reader->execute("commit"));
}

TEST_F(WriteAheadLogTest, RestoreAndDropLeaveNoLogOfTheOldFile)
{
    ASSERT_TRUE(conn->execute("backup database D to disk = '" + backup() + "'")) << conn->lastError();
    const std::string stale = logOf("CREATE TABLE Stale (x)");
    ASSERT_FALSE(stale.empty());
    const auto leaveLog = [&] {
        std::ofstream(file() + "-wal", std::ios::binary) << stale;
        std::ofstream(file() + "-shm", std::ios::binary) << std::string(32768, '\0');
    };
    leaveLog();
    ASSERT_TRUE(conn->execute("restore database D from disk = '" + backup() + "' with replace"))
        << conn->lastError();
    EXPECT_EQ(filesBeside(), std::vector<std::string>{"D.mdf"});
    EXPECT_EQ(value(), "old");
    EXPECT_FALSE(conn->execute("select * from D..Stale"));

    leaveLog();
    ASSERT_TRUE(conn->execute("drop database D")) << conn->lastError();
    EXPECT_TRUE(filesBeside().empty());
}

TEST_F(WriteAheadLogTest, StartMovesFilesOnTheRollbackJournalToTheLog)
{
    conn.reset();
    rawExec(file(), "PRAGMA journal_mode = DELETE");
    rawExec(inst.config().masterFile(), "PRAGMA journal_mode = DELETE");
    ASSERT_EQ(formatVersion(file()), 1);
    std::string error;
    ASSERT_TRUE(Instance::start(inst.config(), error)) << error;
    EXPECT_EQ(formatVersion(file()), 2);
    EXPECT_EQ(formatVersion(inst.config().masterFile()), 2);
    conn = inst.connect();
    EXPECT_EQ(value(), "old");
}

TEST_F(WriteAheadLogTest, NoStatementMakesOrReadsALogAsAFile)
{
    ASSERT_TRUE(conn->execute("backup database D to disk = '" + backup() + "'")) << conn->lastError();
    const std::string denied = "error 5(Access is denied.)";
    for (const std::string& sql : {
             "backup database D to disk = '" + file() + "-wal'",
             "backup database D to disk = '" + inst.root() + "/other.mdk-journal'",
             "restore filelistonly from disk = '" + backup() + "-shm'",
             "restore database F from disk = '" + backup() + "' with move 'D' to '" + inst.dataDir() +
                 "/F.mdf', move 'D_log' to '" + file() + "-wal'",
         }) {
        EXPECT_FALSE(conn->execute(sql)) << sql;
        EXPECT_NE(conn->lastError().find(denied), std::string::npos) << sql << ": " << conn->lastError();
    }
    EXPECT_EQ(filesBeside(), std::vector<std::string>{"D.mdf"});
}

} // namespace
