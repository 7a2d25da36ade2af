// The system's own statements (the login-log insert with its key batch, the closing update, a select
// by key, the count of machines) through the engine, against the same work written directly for
// SQLite with prepared statements, on identical tables. Work runs in transactions of 100 iterations
// so that the figures show the engine's cost rather than the disk's.
#include "BenchInstance.h"

#include "sqlserver/instance/Instance.h"
#include "sqlserver/sql/Functions.h"
#include "sqlserver/sql/Translator.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kIterations = 3000;
constexpr int kPerTransaction = 100;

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

double runEngine(sqlserver::Connection& c)
{
    const auto t0 = std::chrono::steady_clock::now();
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
    return secondsSince(t0);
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

double runDirect(const std::string& file)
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
    const auto t0 = std::chrono::steady_clock::now();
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
    const double t = secondsSince(t0);
    for (sqlite3_stmt* st : {maxId, insert, byKey, machines, close})
        sqlite3_finalize(st);
    sqlite3_close(db);
    return t;
}

} // namespace

int main()
{
    BenchInstance inst;
    // Three rounds on fresh tables, engine and direct in turn; the best of each counts, so that other
    // work on the machine disturbs the ratio less.
    double engine = 1e9, direct = 1e9;
    for (int round = 0; round < 3; ++round) {
        const std::string e = "BenchEngine" + std::to_string(round),
                          d = "BenchDirect" + std::to_string(round);
        auto admin = inst.connect();
        check(admin->execute("create database " + e + " create database " + d), admin->lastError());
        check(admin->execute("use " + e + " " + kCreate + " use " + d + " " + kCreate), admin->lastError());
        admin->close();
        auto c = inst.connect(e);
        engine = std::min(engine, runEngine(*c));
        direct = std::min(direct, runDirect(inst.config.dataDir() + "/" + d + ".mdf"));
    }
    std::printf("mixed workload, %d iterations of 4 statements (login insert batch, select by key, machines, "
                "close update), best of 3\n",
                kIterations);
    std::printf("  engine (T-SQL text):            %8.1f ms\n", engine * 1000);
    std::printf("  direct SQLite (prepared):       %8.1f ms\n", direct * 1000);
    std::printf("  ratio engine / direct:          %8.2f\n", engine / direct);
    return 0;
}
