// Databases written before exact numbers were stored as scaled integers: their decimal and money
// columns held SQLite's plain integers and doubles. Opened (also from a backup) they read back the same
// values, at their types' scales, and are brought to the new storage once.
#include "TempInstance.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace sqlserver;
using namespace sqlserver::test;

namespace {

// The table as earlier versions made and filled it: no check, plain numbers, storage version 0.
void writeOldForm(const std::string& file)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc =
        sqlite3_exec(db,
                     "CREATE TABLE T (k INT, amt NUMERIC DECIMAL(18,2), price NUMERIC MONEY);"
                     "INSERT INTO T VALUES (1, 1.5, 3), (2, 0.30000000000000004, 2.5), (3, 3, NULL),"
                     "(4, -12345.675, 922337203685.4775);"
                     "PRAGMA user_version = 0;",
                     nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

std::string rows(Connection& c, const std::string& sql)
{
    Recordset rs;
    EXPECT_TRUE(c.openQuery(sql, rs)) << c.lastError();
    std::string out;
    for (; !rs.eof(); rs.next()) {
        for (size_t i = 0; i < rs.columns.size(); ++i)
            out += (i ? "|" : "") + (rs.field(i).isNull() ? std::string("NULL") : rs.field(i).toString());
        out += "\n";
    }
    return out;
}

} // namespace

TEST(ExactStorage, OldDatabaseAndItsBackupReadBackTheSameValues)
{
    TempInstance inst;
    {
        auto c = inst.connect();
        ASSERT_TRUE(c->execute("create database OldBooks")) << c->lastError();
    }
    writeOldForm(inst.dataDir() + "/OldBooks.mdf");
    const std::string backup = inst.root() + "/oldbooks.bak";
    const std::string expected = "1|1.50|3.0000\n2|0.30|2.5000\n3|3.00|NULL\n4|-12345.68|922337203685.4775\n";
    {
        auto c = inst.connect();
        // The backup is taken first: it holds the old form, as a backup made before this version would.
        ASSERT_TRUE(c->execute("backup database OldBooks to disk = '" + backup + "'")) << c->lastError();
        EXPECT_EQ(rows(*c, "select k, amt, price from OldBooks..T order by k"), expected);
        // Upgraded: sums are exact and equality finds the value an old double held.
        EXPECT_EQ(rows(*c, "select sum(amt), sum(price) from OldBooks..T where k < 4"), "4.80|5.5000\n");
        EXPECT_EQ(rows(*c, "select k from OldBooks..T where amt = 0.3"), "2\n");
        ASSERT_TRUE(c->execute("restore database NewBooks from disk = '" + backup +
                               "' with move 'OldBooks' to '" + inst.dataDir() +
                               "/NewBooks.mdf', move 'OldBooks_log' to '" + inst.dataDir() +
                               "/NewBooks_log.ldf'"))
            << c->lastError();
        EXPECT_EQ(rows(*c, "select k, amt, price from NewBooks..T order by k"), expected);
    }
    // Once only: opened again, the scaled integers are not scaled a second time.
    auto c = inst.connect();
    EXPECT_EQ(rows(*c, "select k, amt, price from OldBooks..T order by k"), expected);
    EXPECT_EQ(rows(*c, "select k, amt, price from NewBooks..T order by k"), expected);
}

// A decimal beyond 18 digits written by the version that held it as a scaled integer: brought to the
// 16-byte form once, its check widened, it then holds values past 64 bits and orders them all.
TEST(ExactStorage, WideDecimalColumnOfTheLastVersionHoldsValuesPast64Bits)
{
    TempInstance inst;
    {
        auto c = inst.connect();
        ASSERT_TRUE(c->execute("create database Wide")) << c->lastError();
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((inst.dataDir() + "/Wide.mdf").c_str(), &db), SQLITE_OK);
        char* err = nullptr;
        const int rc = sqlite3_exec(
            db,
            "CREATE TABLE W (k INT, d NUMERIC DECIMAL(38,10) CONSTRAINT \"ruvir_exact\" CHECK (typeof(\"d\") "
            "IN "
            "('integer', 'null')), m NUMERIC MONEY CONSTRAINT \"ruvir_exact\" CHECK (typeof(\"m\") IN "
            "('integer', 'null')));"
            "CREATE INDEX W_d ON W (d);"
            "INSERT INTO W VALUES (1, 15000000000, 25000), (2, -20000000000, NULL), (3, NULL, 10000);"
            "PRAGMA user_version = 3;",
            nullptr, nullptr, &err);
        ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "");
        sqlite3_close(db);
    }
    auto c = inst.connect();
    EXPECT_EQ(rows(*c, "select k, d, m from Wide..W order by k"),
              "1|1.5000000000|2.5000\n2|-2.0000000000|NULL\n3|NULL|1.0000\n");
    ASSERT_TRUE(c->execute("insert into Wide..W (k, d) values (4, 1000000000000000000000000000), (5, "
                           "-999999999999999999999999999.9999999999)"))
        << c->lastError();
    EXPECT_EQ(rows(*c, "select k from Wide..W where d is not null order by d"), "5\n2\n1\n4\n");
    EXPECT_EQ(
        rows(*c, "select sum(d), max(d), min(d) from Wide..W"),
        "-0.4999999999|1000000000000000000000000000.0000000000|-999999999999999999999999999.9999999999\n");
    EXPECT_EQ(rows(*c, "select k from Wide..W where d = 1.5"), "1\n");
}

// A datetimeoffset column written by the version that ordered it by its local time: its backup restores,
// and once opened the column orders, finds and keys its values by their instants, its date triggers still
// keeping each value in its one text form.
TEST(ExactStorage, OffsetColumnOfTheLastVersionOrdersByTheInstant)
{
    TempInstance inst;
    {
        auto c = inst.connect();
        ASSERT_TRUE(c->execute("create database Zones")) << c->lastError();
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((inst.dataDir() + "/Zones.mdf").c_str(), &db), SQLITE_OK);
        const std::string trigger =
            " FOR EACH ROW WHEN NEW.\"o\" IS NOT NULL AND NEW.\"o\" IS NOT ruvir_datetime(NEW.\"o\", "
            "'datetimeoffset(0)') BEGIN UPDATE \"Z\" SET \"o\" = ruvir_datetime(NEW.\"o\", "
            "'datetimeoffset(0)') WHERE rowid = NEW.rowid; END;";
        char* err = nullptr;
        const int rc = sqlite3_exec(
            db,
            ("CREATE TABLE \"Z\" (\"k\" INT, \"o\" TEXT DATETIMEOFFSET(0) NOT NULL, CONSTRAINT \"PK_Z\" "
             "PRIMARY KEY (\"o\"));"
             "INSERT INTO Z VALUES (1, '2024-01-01 10:00:00 +08:00'), (2, '2024-01-01 03:00:00 +00:00'), "
             "(3, '2024-01-01 01:30:00 -01:00');"
             "CREATE TRIGGER \"Z.o.ins\" AFTER INSERT ON \"Z\"" +
             trigger + "CREATE TRIGGER \"Z.o.upd\" AFTER UPDATE OF \"o\" ON \"Z\"" + trigger +
             "PRAGMA user_version = 4;")
                .c_str(),
            nullptr, nullptr, &err);
        ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "");
        sqlite3_close(db);
    }
    const std::string backup = inst.root() + "/zones.bak";
    auto c = inst.connect();
    ASSERT_TRUE(c->execute("backup database Zones to disk = '" + backup + "'")) << c->lastError();
    ASSERT_TRUE(c->execute("restore database Zones2 from disk = '" + backup + "' with move 'Zones' to '" +
                           inst.dataDir() + "/Zones2.mdf', move 'Zones_log' to '" + inst.dataDir() +
                           "/Zones2_log.ldf'"))
        << c->lastError();
    for (const std::string db : {"Zones", "Zones2"}) {
        EXPECT_EQ(
            rows(*c, "select k, o from " + db + "..Z order by o"),
            "1|2024-01-01 10:00:00 +08:00\n3|2024-01-01 01:30:00 -01:00\n2|2024-01-01 03:00:00 +00:00\n");
        EXPECT_EQ(rows(*c, "select k from " + db + "..Z where o = '2024-01-01 02:00 +00:00'"), "1\n");
        EXPECT_FALSE(c->execute("insert into " + db + "..Z values (4, '2024-01-01 04:00 +01:00')"));
        ASSERT_TRUE(c->execute("insert into " + db + "..Z values (5, '2024-02-01 9:00 +08:00')"))
            << c->lastError();
        EXPECT_EQ(rows(*c, "select o from " + db + "..Z where k = 5"), "2024-02-01 09:00:00 +08:00\n");
    }
}

// Text keys written by the version that ordered characters beyond ASCII by code point (as SQLite's own
// NOCASE does): once opened, the table is reindexed, so its keys are found and ordered by GBK code (the
// common Chinese characters by pinyin), and a key taken once is still refused.
TEST(ExactStorage, TextKeysOfTheLastVersionReorderByGbk)
{
    TempInstance inst;
    {
        auto c = inst.connect();
        ASSERT_TRUE(c->execute("create database Names")) << c->lastError();
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((inst.dataDir() + "/Names.mdf").c_str(), &db), SQLITE_OK);
        std::string sql =
            "CREATE TABLE \"N\" (\"name\" TEXT NVARCHAR(20) COLLATE NOCASE NOT NULL, \"k\" INT, "
            "CONSTRAINT \"PK_N\" PRIMARY KEY (\"name\"));";
        // Enough keys for the index to span pages, so that a lookup follows its order.
        const char* const names[] = {"桃", "梨", "苹果", "张三", "李四", "王五", "赵六", "Zhou", "an"};
        int k = 0;
        for (int round = 0; round < 40; ++round)
            for (const char* name : names)
                sql += "INSERT INTO N VALUES ('" + std::string(name) + std::to_string(round) + "', " +
                       std::to_string(++k) + ");";
        sql += "PRAGMA user_version = 5;";
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_close(db);
    }
    auto c = inst.connect();
    EXPECT_EQ(rows(*c, "select count(*) from Names..N where name in (N'桃7', N'梨7', N'苹果7', N'王五7', "
                       "N'ZHOU7', N'AN7')"),
              "6\n");
    EXPECT_EQ(rows(*c, "select left(name, 1) from Names..N where name like N'%39' order by name"),
              "a\nZ\n梨\n李\n苹\n桃\n王\n张\n赵\n");
    EXPECT_FALSE(c->execute("insert into Names..N values (N'桃39', 0)"));
    EXPECT_EQ(rows(*c, "select count(*) from Names..N where name > N'苹' and name < N'王'"), "80\n");
}
