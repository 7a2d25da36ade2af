// ruvir-sqlservr killed (SIGKILL) while clients commit at once: after each kill every commit a client saw
// answered is in the database, no transaction is there in part, and every database file opens whole.
// The kill comes after a random number of answered commits, so it falls at a different point of the
// commits under way each time. RUVIR_CRASH_TRIALS sets the number of kills (10 by default;
// scripts/crash-test.sh runs 30), RUVIR_CRASH_SEED repeats a run.
#include "TestServer.h"

#include "sqlserver/instance/Instance.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

namespace tds::test {

namespace {

using sqlserver::test::ServerProcess;
using sqlserver::test::TempInstance;

using Commit = std::tuple<int, int, std::string>; // worker, sequence number, table(s)

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

std::set<Commit> rowsOf(sqlserver::Connection& c, const std::string& table, const std::string& tag)
{
    std::set<Commit> rows;
    sqlserver::Recordset rs;
    EXPECT_TRUE(c.openQuery("select Worker, Seq from " + table, rs)) << c.lastError();
    for (; !rs.eof(); rs.next())
        rows.emplace(static_cast<int>(rs.field(size_t{0}).toInt()),
                     static_cast<int>(rs.field(size_t{1}).toInt()), tag);
    return rows;
}

std::string integrityOf(const std::string& file)
{
    std::string error;
    sqlite3* db = sqlserver::openDatabaseFile(file, false, error);
    if (!db)
        return error;
    std::string result;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    else
        result = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}

TEST(CrashTest, EveryAnsweredCommitSurvivesAKilledServer)
{
    TempInstance inst;
    sqlserver::InstanceConfig config = inst.config();
    config.listenAddress = "127.0.0.1";
    config.tcpPort = 0;
    std::string error;
    ASSERT_TRUE(config.save(error)) << error;
    ASSERT_TRUE(inst.connect()->execute(
        "create database CrashDb use CrashDb "
        "create table CrashA (Worker int not null, Seq int not null, Pad varchar(2000), primary key (Worker, "
        "Seq)) "
        "create table CrashB (Worker int not null, Seq int not null, primary key (Worker, Seq)) "
        "create table CrashC (Worker int not null, Seq int not null, Pad varchar(2000), primary key (Worker, "
        "Seq))"));

    const int trials = envInt("RUVIR_CRASH_TRIALS", 10);
    const unsigned seed =
        static_cast<unsigned>(envInt("RUVIR_CRASH_SEED", static_cast<int>(std::random_device{}())));
    std::mt19937 rng(seed);
    std::set<Commit> answered;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " of seed " + std::to_string(seed) +
                     " (RUVIR_CRASH_SEED repeats it)");
        ServerProcess server(config, RUVIR_SQLSERVR, inst.root() + "/sqlservr.out");
        ASSERT_TRUE(server.running()) << server.error();
        const int killAfter = std::uniform_int_distribution<int>(1, 200)(rng);
        const std::string command = "timeout 300 /usr/bin/python3 " + std::string(RUVIR_TDS_CLIENTS) +
                                    "/commit_writers.py " + std::to_string(server.port()) + " " +
                                    shellQuote(TempInstance::kPassword) + " CrashDb " +
                                    std::to_string(1000 * (trial + 1)) + " 8 2>&1 </dev/null";
        FILE* writers = ::popen(command.c_str(), "r");
        ASSERT_NE(writers, nullptr);
        int count = 0;
        bool killed = false;
        std::string others;
        char line[256];
        while (std::fgets(line, sizeof line, writers)) {
            std::istringstream in(line);
            std::string word, tables;
            int worker = 0, seq = 0;
            if (!(in >> word) || word != "ack" || !(in >> worker >> seq >> tables)) {
                others += line;
                continue;
            }
            answered.emplace(worker, seq, tables);
            if (++count == killAfter) {
                ::kill(server.pid(), SIGKILL);
                killed = true;
            }
        }
        ::pclose(writers);
        server.stop(); // reaps the killed process
        ASSERT_TRUE(killed) << "the writers stopped after " << count << " commits: " << others;

        // As the next start does: what the crash left is finished or rolled back.
        ASSERT_TRUE(sqlserver::Instance::start(inst.config(), error)) << error;
        auto c = inst.connect("CrashDb");
        const std::set<Commit> a = rowsOf(*c, "CrashA", "AB"), b = rowsOf(*c, "CrashB", "AB"),
                               cRows = rowsOf(*c, "CrashC", "C");
        EXPECT_EQ(a, b) << "a transaction is there in part";
        for (const auto& commit : answered)
            EXPECT_TRUE((std::get<2>(commit) == "C" ? cRows : a).count(commit))
                << "answered but lost: worker " << std::get<0>(commit) << " commit " << std::get<1>(commit);
        for (const auto& entry : std::filesystem::directory_iterator(inst.dataDir())) {
            if (entry.path().extension() == ".mdf") {
                EXPECT_EQ(integrityOf(entry.path().string()), "ok") << entry.path();
            }
        }
        if (HasFailure())
            break;
    }
    std::printf("%d kills, %zu answered commits, all there (seed %u)\n", trials, answered.size(), seed);
}

} // namespace

} // namespace tds::test
