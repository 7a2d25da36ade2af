// Window functions over 1,048,576 voucher lines (id, account, money amount): ROW_NUMBER paging (a page
// from the middle, as clients of SQL Server 2005-2008 page) and a running balance (SUM ... OVER ORDER BY,
// every row read), through the engine as T-SQL text, against the same queries prepared on SQLite directly
// over the same table in the same file. Median of 5 runs each; the answers are compared.
#include "BenchInstance.h"

#include "sqlserver/instance/Instance.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figure
{
    const char* what;
    double engine, direct;
};

} // namespace

int main()
{
    BenchInstance inst;
    auto c = inst.connect();
    check(c->execute("create database WinBench"), c->lastError());
    c->close();
    c = inst.connect("WinBench");
    // 2^20 lines: each doubling adds the lines again with new ids, another account and a cent more.
    check(c->execute("create table V (id int primary key, acct varchar(10) not null, amt money not null) "
                     "insert into V values (1, '1001', 12.34)"),
          c->lastError());
    check(c->beginTrans(), c->lastError());
    for (int i = 0, n = 1; i < 20; ++i, n *= 2)
        check(c->execute("insert into V select id + " + std::to_string(n) + ", case when id % 3 = 0 then '" +
                         std::to_string(1001 + i % 7) + "' else acct end, amt + 0.01 - (id % 5) from V"),
              c->lastError());
    check(c->commitTrans(), c->lastError());

    std::string error;
    sqlite3* db = sqlserver::openDatabaseFile(inst.config.dataDir() + "/WinBench.mdf", true, error);
    check(db != nullptr, error);

    const char* pageTsql = "select id, acct, amt from (select id, acct, amt, row_number() over (order by id) "
                           "as rn from V) as numbered where rn > 524288 and rn <= 524338 order by rn";
    const char* pageSqlite =
        "SELECT id, acct, amt FROM (SELECT id, acct, amt, row_number() OVER (ORDER BY id) "
        "AS rn FROM V) AS numbered WHERE rn > 524288 AND rn <= 524338 ORDER BY rn";
    const char* balanceTsql = "select id, sum(amt) over (order by id) as balance from V order by id";
    const char* balanceSqlite = "SELECT id, sum(amt) OVER (ORDER BY id) AS balance FROM V ORDER BY id";

    std::vector<Figure> figures;
    auto measure = [&](const char* what, const char* tsql, const char* direct) {
        std::vector<double> engine, sqlite;
        std::string engineLast, directLast;
        size_t engineRows = 0, directRows = 0;
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, direct, -1, &st, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
        for (int r = 0; r < kRounds; ++r) {
            sqlserver::Recordset rs;
            auto t0 = std::chrono::steady_clock::now();
            check(c->openQuery(tsql, rs), c->lastError());
            engine.push_back(secondsSince(t0));
            engineRows = rs.rows.size();
            engineLast = rs.rows.empty() ? std::string() : rs.rows.back().back().toString();

            t0 = std::chrono::steady_clock::now();
            size_t rows = 0;
            sqlite3_int64 last = 0;
            const int cols = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW) {
                last = sqlite3_column_int64(st, cols - 1);
                ++rows;
            }
            sqlite3_reset(st);
            sqlite.push_back(secondsSince(t0));
            directRows = rows;
            // money is kept in ten-thousandths
            const sqlite3_int64 whole = last / 10000, frac = (last < 0 ? -last : last) % 10000;
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s%lld.%04lld", last < 0 && whole == 0 ? "-" : "",
                          static_cast<long long>(whole), static_cast<long long>(frac));
            directLast = buf;
        }
        sqlite3_finalize(st);
        check(engineRows == directRows && engineLast == directLast,
              std::string(what) + ": the answers differ: " + std::to_string(engineRows) + " rows ending " +
                  engineLast + ", " + std::to_string(directRows) + " rows ending " + directLast);
        std::printf("%s: %zu rows, last value %s\n", what, engineRows, engineLast.c_str());
        figures.push_back({what, median(engine), median(sqlite)});
    };
    measure("ROW_NUMBER paging, rows 524289-524338 by id", pageTsql, pageSqlite);
    measure("running balance, SUM(amt) OVER (ORDER BY id)", balanceTsql, balanceSqlite);
    sqlite3_close(db);
    c->close();

    std::printf("\n1,048,576 voucher lines, median of %d runs\n", kRounds);
    std::printf("%-48s %10s %10s %7s\n", "query", "engine ms", "SQLite ms", "ratio");
    for (const Figure& f : figures)
        std::printf("%-48s %10.1f %10.1f %7.2f\n", f.what, f.engine * 1000, f.direct * 1000,
                    f.engine / f.direct);
    return 0;
}
