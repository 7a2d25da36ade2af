// select sum(amt) over 1,048,576 decimal(18,2) amounts through the engine, against SQLite summing the
// same amounts kept as integer cents (prepared, on a table of its own in the same file). Median of 5
// rounds, the two in turn.
#include "BenchInstance.h"

#include "sqlserver/instance/Instance.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    BenchInstance inst;
    auto c = inst.connect();
    check(c->execute("create database SumBench"), c->lastError());
    c->close();
    c = inst.connect("SumBench");
    // 2^20 rows: amounts 1.25 and on, doubled 20 times with a cent added each time.
    check(c->execute("create table T (id int null, amt decimal(18,2) null) insert into T values (1, 1.25)"),
          c->lastError());
    check(c->beginTrans(), c->lastError());
    for (int i = 0; i < 20; ++i)
        check(c->execute("insert into T select id, amt + 0.01 from T"), c->lastError());
    check(c->commitTrans(), c->lastError());
    c->close();

    std::string error;
    sqlite3* db = sqlserver::openDatabaseFile(inst.config.dataDir() + "/SumBench.mdf", false, error);
    check(db != nullptr, error);
    check(
        sqlserver::execSql(db,
                           "CREATE TABLE Cents (id INTEGER, cents INTEGER); INSERT INTO Cents SELECT id, amt "
                           "FROM T",
                           error),
        error); // the scaled amounts are the cents
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT sum(cents) FROM Cents", -1, &st, nullptr) == SQLITE_OK,
          sqlite3_errmsg(db));
    c = inst.connect("SumBench");
    // Engine and SQLite in turn, round by round, so that other work on the machine weighs on both alike.
    sqlserver::Recordset rs;
    std::vector<double> engine, direct;
    std::string engineSum, directSum;
    for (int r = 0; r < kRounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        check(c->openQuery("select sum(amt) from T", rs), c->lastError());
        engine.push_back(secondsSince(t0));
        engineSum = rs.field(size_t(0)).toString();

        t0 = std::chrono::steady_clock::now();
        check(sqlite3_step(st) == SQLITE_ROW, sqlite3_errmsg(db));
        const sqlite3_int64 cents = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
        direct.push_back(secondsSince(t0));
        directSum =
            std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
    }
    c->close();
    sqlite3_finalize(st);
    sqlite3_close(db);
    check(engineSum == directSum, "the sums differ: " + engineSum + " and " + directSum);
    const double e = median(engine), d = median(direct);
    std::printf(
        "select sum(amt) over 1,048,576 decimal(18,2) rows (sum %s), median of %d alternating rounds\n",
        engineSum.c_str(), kRounds);
    std::printf("  engine (T-SQL text):            %8.1f ms\n", e * 1000);
    std::printf("  SQLite, integer cents:          %8.1f ms\n", d * 1000);
    std::printf("  ratio engine / SQLite:          %8.2f\n", e / d);
    return 0;
}
