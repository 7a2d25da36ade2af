// Operations on database files killed at their critical moments: what the kill leaves, and a start of
// the instance (or the next operation on the same name) that clears it, so that no name stays blocked
// and no database is lost.
#include "TempInstance.h"

#include "sqlserver/Session.h"
#include "sqlserver/instance/PendingOperation.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace sqlserver;
using namespace sqlserver::test;

namespace {

struct Crash
{
    const char* name;
    std::string sql;      // ${DATA} and ${ROOT} stand for the data directory and the scratch space
    std::string point;    // the crash point, or "copy" for the first step of a backup or restore copy
    std::string leftover; // a file that the kill leaves, or "temp" for a temporary file of the operation
    std::string database; // the database the statement names
    bool listedAfter;     // whether it is listed after recovery
    std::string retry;    // a statement on the same name that must then succeed
};

class CrashRecoveryTest : public testing::TestWithParam<bool>
{
protected:
    void prepare()
    {
        conn = inst.connect();
        ASSERT_TRUE(conn->execute("create database E use E create table T (K int not null primary key, "
                                  "S varchar(20)) insert into T values (1, 'old') use master "
                                  "backup database E to disk = '" +
                                  inst.root() + "/e.mdk' update E..T set S = 'newer' create database D"))
            << conn->lastError();
    }

    std::string expand(std::string s) const
    {
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"${DATA}", inst.dataDir()}, {"${ROOT}", inst.root()}})
            for (size_t p; (p = s.find(from)) != std::string::npos;)
                s.replace(p, from.size(), to);
        return s;
    }

    // Files named as the operations name their temporary files: ".<name>.<tag>-<16 hex digits>".
    std::vector<std::string> temporaryFiles() const
    {
        static const std::regex pattern(R"(^\..*\.(creating|restoring|partial)-[0-9a-f]{16}(-journal)?$)");
        std::vector<std::string> found;
        for (const auto& dir : {inst.dataDir(), inst.root()})
            for (const auto& e : fs::directory_iterator(dir))
                if (std::regex_match(e.path().filename().string(), pattern))
                    found.push_back(e.path().string());
        return found;
    }

    // Runs sql in a child process and kills it at the crash point.
    void runAndKill(const std::string& sql, const std::string& point)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int fd = fds[1];
            auto stop = [fd] {
                const char c = '1';
                (void)!write(fd, &c, 1);
                pause(); // killed here
            };
            if (point == "copy")
                Session::setCopyProgressHook([stop](int, int) {
                    stop();
                    return true;
                });
            else
                setCrashPointHook([stop, point](const std::string& p) {
                    if (p == point)
                        stop();
                });
            auto c = createLocalConnection();
            if (c->open(TempInstance::connectionString()))
                c->execute(sql);
            _exit(0); // the statement ended without reaching the point: the parent sees no byte
        }
        close(fds[1]);
        char c = 0;
        const bool reached = read(fds[0], &c, 1) == 1;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(fds[0]);
        ASSERT_TRUE(reached) << "the statement never reached " << point;
    }

    std::string valueOfE()
    {
        Recordset rows;
        auto c = inst.connect();
        EXPECT_TRUE(c->openQuery("select S from E..T where K = 1", rows)) << c->lastError();
        return rows.field("S").toString();
    }

    bool registered(const std::string& name)
    {
        Recordset rows;
        auto c = inst.connect();
        EXPECT_TRUE(
            c->openQuery("select count(*) from master..sysdatabases where name = '" + name + "'", rows));
        return rows.field(size_t{0}).toInt() == 1;
    }

    TempInstance inst;
    std::unique_ptr<Connection> conn;
};

const std::string kRestoreAsNew = "restore database N from disk = '${ROOT}/e.mdk' with move 'E' to "
                                  "'${DATA}/N.mdf', move 'E_log' to '${DATA}/N_log.ldf'";
const std::string kRestoreElsewhere = "restore database E from disk = '${ROOT}/e.mdk' with move 'E' to "
                                      "'${DATA}/E2.mdf', move 'E_log' to '${DATA}/E2_log.ldf', replace";
const std::string kRestoreOver = "restore database E from disk = '${ROOT}/e.mdk' with replace";
const std::string kBackup = "backup database E to disk = '${ROOT}/again.mdk'";

const Crash kCrashes[] = {
    {"CreateBeforeRename", "create database X", "create: file made", "temp", "X", false, "create database X"},
    {"CreateAfterRename", "create database X", "create: renamed in", "${DATA}/X.mdf", "X", false,
     "create database X"},
    {"DropAfterUnregistering", "drop database D", "drop: unregistered", "${DATA}/D.mdf", "D", false,
     "create database D"},
    {"RestoreAsNewMidCopy", kRestoreAsNew, "copy", "temp", "N", false, kRestoreAsNew},
    {"RestoreAsNewAfterRename", kRestoreAsNew, "restore: renamed in", "${DATA}/N.mdf", "N", false,
     kRestoreAsNew},
    {"RestoreOverExistingBeforeRename", kRestoreOver, "restore: copied", "temp", "E", true, kRestoreOver},
    {"RestoreIntoAnotherFileAfterRename", kRestoreElsewhere, "restore: renamed in", "${DATA}/E2.mdf", "E",
     true, kRestoreElsewhere},
    {"BackupMidCopy", kBackup, "copy", "temp", "E", true, kBackup},
};

TEST_P(CrashRecoveryTest, KilledOperationsLeaveNothingThatBlocksTheirName)
{
    const bool restart = GetParam(); // a start of the instance clears the leftovers, else the next statement
    for (const Crash& c : kCrashes) {
        SCOPED_TRACE(c.name);
        prepare();
        conn.reset();
        runAndKill(expand(c.sql), c.point);
        if (c.leftover == "temp")
            EXPECT_FALSE(temporaryFiles().empty());
        else
            EXPECT_TRUE(fs::exists(expand(c.leftover)));

        if (restart) {
            std::string error;
            ASSERT_TRUE(Instance::start(inst.config(), error)) << error;
            EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
            if (c.leftover != "temp") {
                EXPECT_FALSE(fs::exists(expand(c.leftover)));
            }
            EXPECT_EQ(registered(c.database), c.listedAfter);
            // The database the killed restore would have replaced is the one it was.
            EXPECT_EQ(valueOfE(), "newer");
        }
        auto again = inst.connect();
        EXPECT_TRUE(again->execute(expand(c.retry))) << again->lastError();
        EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(inst.config().pendingDir()));

        // Back to the starting point for the next case.
        for (const char* name : {"X", "N", "D", "E"})
            again->execute(std::string("if exists (select * from master..sysdatabases where name = '") +
                           name + "') drop database " + name);
        for (const auto& e : fs::directory_iterator(inst.dataDir()))
            if (e.path().filename() != "master.mdf" && e.path().filename() != "mastlog.ldf")
                fs::remove(e.path());
        fs::remove(inst.root() + "/again.mdk");
    }
}

INSTANTIATE_TEST_SUITE_P(Recovery, CrashRecoveryTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "AtStart" : "ByTheNextStatement"; });

} // namespace
