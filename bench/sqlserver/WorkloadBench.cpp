// The system's own statements (the login-log insert with its key batch, the closing update, a select
// by key, the count of machines) through the engine, against the same work written directly for
// SQLite with prepared statements, on identical tables; then the select by key alone, the same way.
// Work runs in transactions of 100 iterations so that the figures show the engine's cost rather than
// the disk's. Rounds alternate engine and direct on fresh tables; the medians count. Beside each wall
// time it takes the thread's CPU time, the steadier figure while other work shares the machine.
#include "BenchInstance.h"

#include "sqlserver/instance/Instance.h"
#include "sqlserver/sql/Functions.h"
#include "sqlserver/sql/Translator.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kIterations = 3000;
constexpr int kPerTransaction = 100;
constexpr int kLookups = 20000; // selects by key per round

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A stretch of work's wall and CPU time, from its construction on.
struct Span
{
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = threadCpuSeconds();
    struct Times
    {
        double wall, cpu;
    };
    Times end() const { return {secondsSince(wall), threadCpuSeconds() - cpu}; }
};

// Each round's times of one kind of work.
struct Rounds
{
    std::vector<double> wall, cpu;
    void add(Span::Times t)
    {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
};

const char* const kCreate =
    "create table T_ClientLog (KeyID int not null, MashineIP varchar(64) null, MashineName varchar(255) "
    "null, "
    "ConnectPort int null, DBName varchar(32) null, AccName varchar(255) null, LoginUser varchar(64) null, "
    "LoginTime datetime null, LogoutTime datetime null, Closed tinyint not null, "
    "constraint PK_T_CLIENTLOG primary key (KeyID))";

std::string ip(int i)
{
    return "192.168.1." + std::to_string(i % 200);
}

Span::Times runEngine(sqlserver::Connection& c)
{
    const Span span;
    for (int i = 1; i <= kIterations; ++i) {
        if (i % kPerTransaction == 1)
            check(c.beginTrans(), c.lastError());
        const std::string port = std::to_string(40000 + i);
        check(c.execute(
                  " declare @MaxID int  select @MaxID = ISNULL(max(KeyID),0)+1 from T_ClientLog  insert into "
                  "T_ClientLog(KeyID, MashineIP, MashineName, ConnectPort, DBName,AccName, LoginUser, "
                  "LoginTime, Closed) values( @MaxID,'" +
                  ip(i) + "','PC'," + port + ",'001','财务例子账','张三', GetDate(), 0) "),
              c.lastError());
        sqlserver::Recordset rows;
        check(c.openQuery("select * from T_ClientLog where KeyID = " + std::to_string(i), rows) &&
                  rows.recordCount() == 1,
              "select by key");
        check(c.openQuery("select distinct MashineIP from T_ClientLog where Closed=0", rows), c.lastError());
        check(c.execute(" update T_ClientLog set LogoutTime=GetDate(), Closed=1  where MashineIP='" + ip(i) +
                        "' and ConnectPort=" + port + " and Closed=0"),
              c.lastError());
        if (i % kPerTransaction == 0)
            check(c.commitTrans(), c.lastError());
    }
    return span.end();
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
    return st;
}

void stepAll(sqlite3* db, sqlite3_stmt* st)
{
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    check(rc == SQLITE_DONE, sqlite3_errmsg(db));
    sqlite3_reset(st);
}

Span::Times runDirect(const std::string& file)
{
    std::string error;
    sqlite3* db = sqlserver::openDatabaseFile(file, false, error);
    check(db != nullptr, error);
    sqlite3_stmt* maxId = prepare(db, "SELECT ifnull(max(KeyID), 0) + 1 FROM T_ClientLog");
    sqlite3_stmt* insert =
        prepare(db, "INSERT INTO T_ClientLog(KeyID, MashineIP, MashineName, ConnectPort, DBName, "
                    "AccName, LoginUser, LoginTime, Closed) VALUES (?1, ?2, 'PC', ?3, '001', "
                    "'财务例子账', '张三', ruvir_getdate(), 0)");
    sqlite3_stmt* byKey = prepare(db, "SELECT * FROM T_ClientLog WHERE KeyID = ?1");
    sqlite3_stmt* machines = prepare(db, "SELECT DISTINCT MashineIP FROM T_ClientLog WHERE Closed = 0");
    sqlite3_stmt* close = prepare(db, "UPDATE T_ClientLog SET LogoutTime = ruvir_getdate(), Closed = 1 WHERE "
                                      "MashineIP = ?1 AND ConnectPort = ?2 AND Closed = 0");
    const Span span;
    for (int i = 1; i <= kIterations; ++i) {
        if (i % kPerTransaction == 1)
            check(sqlserver::execSql(db, "BEGIN", error), error);
        const std::string address = ip(i);
        check(sqlite3_step(maxId) == SQLITE_ROW, sqlite3_errmsg(db));
        const sqlite3_int64 key = sqlite3_column_int64(maxId, 0);
        sqlite3_reset(maxId);
        sqlite3_bind_int64(insert, 1, key);
        sqlite3_bind_text(insert, 2, address.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, 40000 + i);
        stepAll(db, insert);
        sqlite3_bind_int(byKey, 1, i);
        stepAll(db, byKey);
        stepAll(db, machines);
        sqlite3_bind_text(close, 1, address.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(close, 2, 40000 + i);
        stepAll(db, close);
        if (i % kPerTransaction == 0)
            check(sqlserver::execSql(db, "COMMIT", error), error);
    }
    const Span::Times t = span.end();
    for (sqlite3_stmt* st : {maxId, insert, byKey, machines, close})
        sqlite3_finalize(st);
    sqlite3_close(db);
    return t;
}

// Selects by key over the rows the workload left, as the program reads one row.
Span::Times lookupsEngine(sqlserver::Connection& c)
{
    sqlserver::Recordset rows;
    const Span span;
    for (int i = 0; i < kLookups; ++i)
        check(c.openQuery("select * from T_ClientLog where KeyID = " + std::to_string(i % kIterations + 1),
                          rows) &&
                  rows.recordCount() == 1,
              "select by key");
    return span.end();
}

// The same through a prepared statement, each row's values read as the engine reads them.
Span::Times lookupsDirect(const std::string& file)
{
    std::string error;
    sqlite3* db = sqlserver::openDatabaseFile(file, false, error);
    check(db != nullptr, error);
    sqlite3_stmt* byKey = prepare(db, "SELECT * FROM T_ClientLog WHERE KeyID = ?1");
    const int n = sqlite3_column_count(byKey);
    std::vector<sqlserver::Value> row;
    const Span span;
    for (int i = 0; i < kLookups; ++i) {
        sqlite3_bind_int(byKey, 1, i % kIterations + 1);
        int found = 0;
        while (sqlite3_step(byKey) == SQLITE_ROW) {
            row.clear();
            for (int c = 0; c < n; ++c) {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(byKey, c));
                row.emplace_back(text ? std::string(text) : std::string());
            }
            ++found;
        }
        check(found == 1, "select by key");
        sqlite3_reset(byKey);
    }
    const Span::Times t = span.end();
    sqlite3_finalize(byKey);
    sqlite3_close(db);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    BenchInstance inst;
    // Rounds on fresh tables, engine and direct in turn; the medians count, so that other work on the
    // machine moves the ratio less than a best or a mean would.
    Rounds engine, direct, engineKey, directKey;
    for (int round = 0; round < rounds; ++round) {
        const std::string e = "BenchEngine" + std::to_string(round),
                          d = "BenchDirect" + std::to_string(round);
        auto admin = inst.connect();
        check(admin->execute("create database " + e + " create database " + d), admin->lastError());
        check(admin->execute("use " + e + " " + kCreate + " use " + d + " " + kCreate), admin->lastError());
        admin->close();
        auto c = inst.connect(e);
        engine.add(runEngine(*c));
        direct.add(runDirect(inst.config.dataDir() + "/" + d + ".mdf"));
        engineKey.add(lookupsEngine(*c));
        c->close();
        directKey.add(lookupsDirect(inst.config.dataDir() + "/" + d + ".mdf"));
    }
    std::printf("mixed workload, %d iterations of 4 statements (login insert batch, select by key, machines, "
                "close update), median of %d rounds\n",
                kIterations, rounds);
    std::printf("  engine (T-SQL text):            %8.1f ms   CPU %8.1f ms\n", median(engine.wall) * 1000,
                median(engine.cpu) * 1000);
    std::printf("  direct SQLite (prepared):       %8.1f ms   CPU %8.1f ms\n", median(direct.wall) * 1000,
                median(direct.cpu) * 1000);
    std::printf("  ratio engine / direct:          %8.2f      CPU %8.2f\n",
                median(engine.wall) / median(direct.wall), median(engine.cpu) / median(direct.cpu));
    std::printf("select by key, %d lookups, median of %d rounds\n", kLookups, rounds);
    std::printf("  engine (T-SQL text):            %8.2f us   CPU %8.2f us each\n",
                median(engineKey.wall) * 1e6 / kLookups, median(engineKey.cpu) * 1e6 / kLookups);
    std::printf("  direct SQLite (prepared):       %8.2f us   CPU %8.2f us each\n",
                median(directKey.wall) * 1e6 / kLookups, median(directKey.cpu) * 1e6 / kLookups);
    std::printf("  ratio engine / direct:          %8.2f      CPU %8.2f\n",
                median(engineKey.wall) / median(directKey.wall),
                median(engineKey.cpu) / median(directKey.cpu));
    return 0;
}
