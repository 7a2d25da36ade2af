// The ODBC connection (unixODBC with FreeTDS's driver) against ruvir-sqlservr over a temporary instance:
// what the program sends and needs back, compared with what the instance holds.
#include "odbc/OdbcConnection.h"
#include "SqlServerProcess.h"
#include "TempInstance.h"
#include "sqlserver/instance/Instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <glob.h>
#include <sstream>

namespace {

using sqlserver::BatchResult;
using sqlserver::Recordset;
using sqlserver::test::TempInstance;

// Reads a whole file into a string through its stream buffer; a file that cannot be opened yields
// an empty string, not an error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One instance and server for the suite; each test works in databases and rows of its own.
class OdbcConnectionTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The instance is made once for the suite, and the catalogue is built through its
        // in-process connection before any network server exists.
        s_instance = new TempInstance();
        // The catalogue as the shipped scripts make it, with one account set.
        auto local = s_instance->connect();
        // RUVIR_DATA_DIR is a macro supplied at build time and names the directory of the shipped
        // scripts.
        const std::string data = RUVIR_DATA_DIR;
        // Everything runs as one batch after "use", so types.sql and the catalogue script both
        // land in VEVOREraVudo. The single AccList row with KeyID 1 is what later tests rely on:
        // one row in TheCatalogueQueries, a duplicate key in ErrorsCarryTheServersNumberAndText,
        // and a count of 1 after the time-out.
        const BatchResult made = local->run(
            "create database VEVOREraVudo\nuse VEVOREraVudo\n" + readFile(data + "/types.sql") + "\n" +
            readFile(data + "/VEVOREraVudo.sql") +
            "\ninsert into AccList (KeyID, DBName, AccName, DelFlag) values (1, 'Sample', N'财务例子账', 0)");
        // A failed catalogue build stops the setup here, before a server is started.
        ASSERT_TRUE(made.ok) << made.error;
        // The server starts only after the catalogue exists. Its constructor rewrites the
        // instance's configuration to listen on a loopback port.
        s_server = new odbc::test::SqlServerProcess(s_instance->config());
    }
    static void TearDownTestSuite()
    {
        // The server goes first, so it is stopped before the instance it serves is deleted.
        delete s_server;
        s_server = nullptr;
        delete s_instance;
        s_instance = nullptr;
    }
    // Each test stops at once with the server's start error, rather than failing later on a
    // connection attempt.
    void SetUp() override { ASSERT_TRUE(s_server->running()) << s_server->error(); }

    static std::string connectionString(const std::string& database = "VEVOREraVudo",
                                        const std::string& password = TempInstance::kPassword)
    {
        // This builds the program's ADO string, not an ODBC one; turning it into ODBC is the
        // connection's own work. The defaults are the catalogue database and the instance's sa
        // password.
        return odbc::test::adoConnectionString(s_server->address(), database, password);
    }
    static std::unique_ptr<odbc::OdbcConnection> open(const std::string& database = "VEVOREraVudo")
    {
        auto c = std::make_unique<odbc::OdbcConnection>();
        // EXPECT rather than ASSERT: a failed open is recorded, but the unopened connection is
        // still returned and the test goes on with it.
        EXPECT_TRUE(c->open(connectionString(database))) << c->lastError();
        return c;
    }
    // What the instance itself holds, read in-process.
    static std::string localScalar(const std::string& sql)
    {
        // A fresh in-process connection reads the first column of the first row, bypassing the
        // network server and ODBC. This lets a test compare what came through the driver with what
        // was stored; a count of one row reads as "1".
        Recordset rows;
        auto local = s_instance->connect();
        EXPECT_TRUE(local->openQuery(sql, rows)) << local->lastError();
        return rows.eof() ? "<none>" : rows.field(size_t(0)).toString();
    }

    // Both are static so every test shares one instance and server. Tests must therefore make
    // their own tables and databases.
    static TempInstance* s_instance;
    static odbc::test::SqlServerProcess* s_server;
};

TempInstance* OdbcConnectionTest::s_instance = nullptr;
odbc::test::SqlServerProcess* OdbcConnectionTest::s_server = nullptr;

TEST_F(OdbcConnectionTest, LogsInOnTheCatalogueAndRefusesAWrongPassword)
{
    auto c = open();
    EXPECT_TRUE(c->isOpen());
    // The current database comes from the connection string's Initial Catalog.
    EXPECT_EQ(c->currentDatabase(), "VEVOREraVudo");
    EXPECT_EQ(c->transactionLevel(), 0);
    // A fresh connection has a 30-second command time-out.
    EXPECT_EQ(c->commandTimeout(), 30);

    odbc::OdbcConnection wrong;
    EXPECT_FALSE(wrong.open(connectionString("VEVOREraVudo", "wrong")));
    EXPECT_FALSE(wrong.isOpen());
    // The driver's bracketed prefixes are gone, leaving only the server's text.
    EXPECT_EQ(wrong.lastError(), "Login failed for user 'sa'.");

    odbc::OdbcConnection missing;
    // A database that does not exist makes the login fail, and the error names that database.
    EXPECT_FALSE(missing.open(connectionString("NoSuchDatabase")));
    EXPECT_NE(missing.lastError().find("NoSuchDatabase"), std::string::npos) << missing.lastError();

    // A server that does not answer is told so, within the login time-out.
    odbc::OdbcConnection nobody;
    const auto started = std::chrono::steady_clock::now();
    // Port 1 on loopback is expected to have no listener. The appended Connect Timeout of 5 is the
    // ADO key for the login time-out, and the 10-second bound below leaves room above it.
    EXPECT_FALSE(
        nobody.open(odbc::test::adoConnectionString("127.0.0.1,1", "master", "x") + ";Connect Timeout=5"));
    EXPECT_FALSE(nobody.lastError().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(OdbcConnectionTest, TheCatalogueQueries)
{
    auto c = open();
    Recordset rows;
    ASSERT_TRUE(
        c->openQuery("select KeyID, DBName, AccName from AccList where DelFlag=0 order by KeyID", rows))
        << c->lastError();
    ASSERT_EQ(rows.recordCount(), 1u);
    // Integer columns come back as 64-bit Values.
    EXPECT_EQ(rows.field("KeyID"), sqlserver::Value(int64_t(1)));
    // Field lookup by name ignores case: "dbname" finds DBName.
    EXPECT_EQ(rows.field("dbname").toString(), "Sample");
    // The Chinese name inserted in the suite setup comes back unchanged as UTF-8.
    EXPECT_EQ(rows.field("AccName").toString(), "财务例子账");
    // types holds one declared type text per selected column.
    ASSERT_EQ(rows.types.size(), 3u);
    EXPECT_EQ(rows.types[0], "int");

    // The probe's and the link's own questions.
    ASSERT_TRUE(
        c->openQuery(" select count(*) from master.dbo.sysdatabases  where name = N'VEVOREraVudo'", rows));
    EXPECT_EQ(rows.field(size_t(0)).toInt(), 1);
    ASSERT_TRUE(c->openQuery(" select [FileName] from master..sysdatabases  where Name='master'", rows));
    // The master file the server reports over ODBC must be the path in the instance's
    // configuration.
    EXPECT_EQ(rows.field("FileName").toString(), s_instance->config().masterFile());
    ASSERT_TRUE(c->openQuery("select @@Version as VersionName", rows));
    // @@Version is compared with the in-process answer, so the network path must pass the text
    // through unchanged.
    EXPECT_EQ(rows.field("VersionName").toString(), localScalar("select @@Version"));
}

TEST_F(OdbcConnectionTest, ChineseTextRoundTripsThroughVarcharAndNvarchar)
{
    auto c = open();
    ASSERT_TRUE(c->execute("create table T_Text (KeyID int primary key, V varchar(40), N nvarchar(40))"))
        << c->lastError();
    // The text contains no quote, so it can be spliced into both literals below.
    const std::string text = "财务例子账：张三、李四（一）";
    ASSERT_TRUE(c->execute("insert into T_Text values (1, '" + text + "', N'" + text + "')"))
        << c->lastError();
    Recordset rows;
    ASSERT_TRUE(c->openQuery("select V, N, len(V) as LV, datalength(V) as DV from T_Text", rows));
    EXPECT_EQ(rows.field("V").toString(), text);
    EXPECT_EQ(rows.field("N").toString(), text);
    // As the instance holds it: characters, and the GBK bytes that varchar widths count.
    EXPECT_EQ(localScalar("select V from VEVOREraVudo..T_Text"), text);
    // len counts characters: 5 + 1 + 2 + 1 + 2 + 3 = 14, even though varchar stores them as GBK
    // bytes.
    EXPECT_EQ(rows.field("LV").toInt(), 14);
    EXPECT_EQ(rows.types[0], "varchar(40)");
    EXPECT_EQ(rows.types[1], "nvarchar(40)");
    // Text that GBK cannot hold is refused or replaced by varchar, kept by nvarchar.
    ASSERT_TRUE(c->execute("insert into T_Text (KeyID, N) values (2, N'€😀')")) << c->lastError();
    ASSERT_TRUE(c->openQuery("select N from T_Text where KeyID=2", rows));
    EXPECT_EQ(rows.field("N").toString(), "€😀");
}

TEST_F(OdbcConnectionTest, ABatchGivesItsResultSetsMessagesAndErrorsInOrder)
{
    auto c = open();
    std::vector<std::string> handled;
    // The handler receives each informational message's text; here it collects them in order of
    // arrival.
    c->setInfoMessageHandler([&](const std::string& m) { handled.push_back(m); });
    // Statements are separated by CRLF, as in the program's own batches.
    const BatchResult r =
        c->run("print N'开始'\r\n"
               "select KeyID, AccName from AccList\r\n"
               "select 1/0\r\n"
               "select 2 as Two, null as Nothing, 1.5 as Half, cast(7 as decimal(9,2)) as Seven\r\n"
               "print 'end'");
    // One error makes the whole batch not ok, even though later statements still ran and returned
    // rows.
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.error, "Divide by zero error encountered.");
    // The server's error number and severity are kept with the error, apart from its text.
    EXPECT_EQ(r.errorDetails[0].number, 8134);
    EXPECT_EQ(r.errorDetails[0].severity, 16);
    // lastError mirrors the text of the batch's error.
    EXPECT_EQ(c->lastError(), r.error);
    // There are at least the catalogue rows and the final select; a third result set appears if
    // "select 1/0" opens an empty one.
    ASSERT_GE(r.resultSets.size(), 2u);
    const Recordset& last = r.resultSets.back();
    ASSERT_EQ(last.columns, (std::vector<std::string>{"Two", "Nothing", "Half", "Seven"}));
    // The integer literal 2 becomes int64, and 1.5 becomes a double. decimal(9,2) 7.00 becomes
    // int64 7 because it has no fraction.
    EXPECT_EQ(last.rows[0][0], sqlserver::Value(int64_t(2)));
    EXPECT_TRUE(last.rows[0][1].isNull());
    EXPECT_EQ(last.rows[0][2].toDouble(), 1.5);
    EXPECT_EQ(last.rows[0][3], sqlserver::Value(int64_t(7)));
    // Both prints reached the handler in order, the Unicode one intact.
    EXPECT_EQ(handled, (std::vector<std::string>{"开始", "end"}));

    // The order: the message, the catalogue rows, the error, the last rows, the message.
    std::vector<BatchResult::Item::Kind> kinds;
    // sequence lists items in arrival order. Message items with a non-negative entry in
    // messageRowCounts are dropped, which leaves only messages without a row count: the two
    // prints.
    for (const auto& item : r.sequence)
        if (item.kind != BatchResult::Item::Message || r.messageRowCounts[item.index] < 0)
            kinds.push_back(item.kind);
    using K = BatchResult::Item::Kind;
    const std::vector<K> expected = {K::Message, K::Rows, K::Error, K::Rows, K::Message};
    std::vector<K> withoutEmpty;
    // The second Rows item is skipped only when there are three result sets. For example, Message,
    // Rows, Rows(empty), Error, Rows, Message loses index 2 and then matches expected.
    for (size_t i = 0, rowsSeen = 0; i < kinds.size(); ++i) {
        // "select 1/0" may open an empty result set before its error.
        if (kinds[i] == K::Rows && rowsSeen++ == 1 && r.resultSets.size() == 3)
            continue;
        withoutEmpty.push_back(kinds[i]);
    }
    EXPECT_EQ(withoutEmpty, expected);
}

TEST_F(OdbcConnectionTest, ErrorsCarryTheServersNumberAndText)
{
    auto c = open();
    // Each case gives the server's error number and the start of its text.
    const struct
    {
        const char* sql;
        int number;
        const char* text;
    } cases[] = {
        {"insert into AccList (KeyID, DBName, AccName) values (1, 'Twice', 'x')", 2627,
         "Violation of PRIMARY KEY constraint"},
        {"select * from NoSuchTable", 208, "Invalid object name 'NoSuchTable'."},
        {"selec 1", 102, "Incorrect syntax near 'selec'."},
    };
    for (const auto& k : cases) {
        const BatchResult r = c->run(k.sql);
        EXPECT_FALSE(r.ok) << k.sql;
        ASSERT_EQ(r.errors.size(), 1u) << k.sql;
        EXPECT_EQ(r.errorDetails[0].number, k.number) << k.sql;
        // rfind(text, 0) == 0 tests "starts with", so the constraint name and key value after the
        // 2627 prefix are not compared.
        EXPECT_EQ(r.error.rfind(k.text, 0), 0u) << r.error;
        EXPECT_EQ(c->lastError(), r.error);
    }
    // A batch whose first statement fails: the server runs the rest (what it says after the error is not
    // read through unixODBC).
    ASSERT_TRUE(c->execute("create table T_After (KeyID int primary key)\r\ninsert into T_After values (1)"));
    // The first insert repeats key 1, which already exists; the second insert is new.
    const BatchResult after = c->run("insert into T_After values (1)\r\ninsert into T_After values (2)");
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.errorDetails[0].number, 2627);
    // Reading storage directly shows key 2 was inserted: the server went on past the failed
    // statement.
    EXPECT_EQ(localScalar("select count(*) from VEVOREraVudo..T_After where KeyID = 2"), "1");
    // The connection goes on, and a good batch clears the error.
    EXPECT_TRUE(c->execute("select 1"));
    // A successful call resets lastError to empty.
    EXPECT_EQ(c->lastError(), "");
}

TEST_F(OdbcConnectionTest, TransactionsRollBackAndCountTheirLevel)
{
    auto c = open();
    ASSERT_TRUE(c->execute("create table T_Tran (KeyID int primary key)"));
    // beginTrans raises the level from 0 to 1.
    ASSERT_TRUE(c->beginTrans()) << c->lastError();
    EXPECT_EQ(c->transactionLevel(), 1);
    ASSERT_TRUE(c->execute("insert into T_Tran values (1)"));
    // A single-row insert reports 1 row affected.
    EXPECT_EQ(c->run("insert into T_Tran values (2)").rowsAffected, 1);
    ASSERT_TRUE(c->rollbackTrans()) << c->lastError();
    EXPECT_EQ(c->transactionLevel(), 0);
    // A separate in-process session sees no rows, so the rollback really undid both inserts.
    EXPECT_EQ(localScalar("select count(*) from VEVOREraVudo..T_Tran"), "0");

    // Begun and committed by statements of a batch, as the program's scripts do.
    ASSERT_TRUE(c->execute("begin tran insert into T_Tran values (3)"));
    EXPECT_EQ(c->transactionLevel(), 1);
    ASSERT_TRUE(c->execute("commit"));
    EXPECT_EQ(c->transactionLevel(), 0);
    EXPECT_EQ(localScalar("select count(*) from VEVOREraVudo..T_Tran"), "1");
    // An update that changes nothing says so.
    const BatchResult none = c->run("update T_Tran set KeyID = 9 where KeyID = 100");
    EXPECT_TRUE(none.ok);
    // Zero rows affected is a success, not an error.
    EXPECT_EQ(none.rowsAffected, 0);
}

TEST_F(OdbcConnectionTest, ACommandTimeOutAbandonsALongStatement)
{
    auto c = open();
    // The time-out is one second.
    c->setCommandTimeout(1);
    const auto started = std::chrono::steady_clock::now();
    const BatchResult r =
        c->run("select count(*) from syscolumns a, syscolumns b, syscolumns c, syscolumns d, "
               "syscolumns e, syscolumns f");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(r.ok);
    // The text is the driver's time-out message, not a server error.
    EXPECT_EQ(r.error, "Query timeout expired");
    EXPECT_LT(took, std::chrono::seconds(5));
    // The server stopped the statement when the driver asked: the connection is still of use.
    c->setCommandTimeout(30);
    Recordset rows;
    EXPECT_TRUE(c->openQuery("select count(*) from AccList", rows)) << c->lastError();
    EXPECT_EQ(rows.field(size_t(0)).toInt(), 1);
}

TEST_F(OdbcConnectionTest, UseChangesTheCurrentDatabase)
{
    auto c = open("master");
    EXPECT_EQ(c->currentDatabase(), "master");
    ASSERT_TRUE(c->execute("use VEVOREraVudo"));
    EXPECT_EQ(c->currentDatabase(), "VEVOREraVudo");
    // A failed use leaves it where it was, and the connection usable.
    const BatchResult r = c->run("use NoSuchDatabase");
    EXPECT_FALSE(r.ok);
    // The failed "use" carries the server's number for a missing database.
    EXPECT_EQ(r.errorDetails[0].number, 911);
    EXPECT_TRUE(c->isOpen());
    EXPECT_EQ(c->currentDatabase(), "VEVOREraVudo");
    Recordset rows;
    // AccList exists only in VEVOREraVudo, so this query proves the current database did not
    // change.
    ASSERT_TRUE(c->openQuery("select count(*) from AccList", rows)) << c->lastError();
    ASSERT_TRUE(c->execute("use master"));
    EXPECT_EQ(c->currentDatabase(), "master");
}

TEST_F(OdbcConnectionTest, BackupAndRestoreReportTheirProgressAsItComes)
{
    auto c = open("master");
    // The batch ends with "use master" so this connection is no longer in OdbcRound when it is
    // restored.
    ASSERT_TRUE(c->execute("create database OdbcRound\r\nuse OdbcRound\r\n"
                           "create table T_Goods (KeyID int primary key, Name varchar(40))\r\n"
                           "insert into T_Goods values (1, '螺丝')\r\nuse master"))
        << c->lastError();
    const std::string file = s_instance->root() + "/OdbcRound.bak";
    std::vector<std::string> progress;
    c->setInfoMessageHandler([&](const std::string& m) { progress.push_back(m); });
    // stats = 25 makes the server report at 25, 50, 75 and 100 percent before its success message,
    // giving at least 5 messages, with 100 percent at index 3.
    const BatchResult backup = c->run("backup database [OdbcRound] to disk = '" + file + "' with stats = 25");
    ASSERT_TRUE(backup.ok) << backup.error;
    ASSERT_GE(progress.size(), 5u);
    EXPECT_EQ(progress[0], "25 percent processed.");
    EXPECT_EQ(progress[3], "100 percent processed.");
    EXPECT_EQ(progress.back().rfind("BACKUP DATABASE successfully processed", 0), 0u);

    // The row is changed after the backup, so the restore's effect shows as the original name
    // coming back.
    ASSERT_TRUE(c->execute("update OdbcRound..T_Goods set Name = '改'"));
    Recordset files;
    // FileListOnly returns one row per file in the backup: the data file and the log. field()
    // reads the first row, the data file.
    ASSERT_TRUE(c->openQuery(" restore FileListOnly from disk = '" + file + "'", files)) << c->lastError();
    ASSERT_EQ(files.recordCount(), 2u);
    EXPECT_EQ(files.field("LogicalName").toString(), "OdbcRound");
    EXPECT_EQ(files.field("Type").toString(), "D");

    progress.clear();
    const std::string data = s_instance->dataDir();
    // Each move sends a logical file to the instance's data directory, and replace overwrites the
    // existing OdbcRound.
    const BatchResult restore = c->run(
        "restore database [OdbcRound] from disk = '" + file + "' with move 'OdbcRound' to '" + data +
        "/OdbcRound.mdf', move 'OdbcRound_log' to '" + data + "/OdbcRound_log.ldf', replace, stats = 50");
    ASSERT_TRUE(restore.ok) << restore.error;
    // With stats = 50, the first progress message is at 50 percent.
    EXPECT_EQ(progress.front(), "50 percent processed.");
    EXPECT_EQ(progress.back().rfind("RESTORE DATABASE successfully processed", 0), 0u);
    Recordset rows;
    ASSERT_TRUE(c->openQuery("select Name from OdbcRound..T_Goods", rows));
    EXPECT_EQ(rows.field("Name").toString(), "螺丝");

    // A path the server may not write is its error, with the path in it.
    progress.clear();
    const BatchResult refused = c->run("backup database [OdbcRound] to disk = '/proc/OdbcRound.bak'");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.errorDetails[0].number, 3201);
    EXPECT_NE(refused.error.find("/proc/OdbcRound.bak"), std::string::npos);
    // The failed backup sent no progress messages before its error.
    EXPECT_TRUE(progress.empty());
}

TEST_F(OdbcConnectionTest, APasswordWithBracesAndSeparators)
{
    // Debian's FreeTDS reads a braced value up to "};", newer ones take doubled braces: either works.
    const std::string password = "Pa}ss;w{rd='x";
    std::string error;
    // The sa password is changed directly in the instance's configuration; Minimal hash cost keeps
    // this quick.
    ASSERT_TRUE(sqlserver::Instance::setSaPassword(s_instance->config(), password, error,
                                                   sqlserver::HashCost::Minimal))
        << error;
    odbc::OdbcConnection c;
    const bool opened = c.open(connectionString("master", password));
    // The password is restored before anything is asserted about the login, so a failure cannot
    // leave later tests with the wrong password.
    ASSERT_TRUE(sqlserver::Instance::setSaPassword(s_instance->config(), TempInstance::kPassword, error,
                                                   sqlserver::HashCost::Minimal))
        << error;
    EXPECT_TRUE(opened) << c.lastError();
}

TEST_F(OdbcConnectionTest, TheDriverByNameOrLibraryAndAClearErrorWithoutOne)
{
    odbc::OdbcConnection byDefault;
    // With no driver given, the connection picks one on its own.
    ASSERT_TRUE(byDefault.open(connectionString())) << byDefault.lastError();
    glob_t found{};
    // The driver library is searched for under the multiarch library directories; if none is
    // found, the test fails with that message.
    ASSERT_EQ(::glob("/usr/lib/*/odbc/libtdsodbc.so", 0, nullptr, &found), 0) << "tdsodbc is not installed";
    const std::string library = found.gl_pathv[0];
    ::globfree(&found);
    // The driver is named by its library path, and the extra attributes are appended to the ODBC
    // string.
    odbc::OdbcConnection byPath({library, "TDS_Version=7.1"});
    EXPECT_TRUE(byPath.open(connectionString())) << byPath.lastError();
    Recordset rows;
    EXPECT_TRUE(byPath.openQuery("select AccName from AccList", rows));
    EXPECT_EQ(rows.field("AccName").toString(), "财务例子账");

    // Run once more by ctest with an odbcinst.ini that registers nothing: then FreeTDS's library serves.
    if (std::getenv("ODBCSYSINI"))
        EXPECT_EQ(byDefault.driver(), library);
    else
        EXPECT_TRUE(byDefault.driver() == "FreeTDS" || byDefault.driver() == library) << byDefault.driver();

    // An unregistered driver name fails at open with a non-empty error and leaves the connection
    // closed.
    odbc::OdbcConnection none({"No Such Driver", ""});
    EXPECT_FALSE(none.open(connectionString()));
    EXPECT_FALSE(none.lastError().empty());
    EXPECT_FALSE(none.isOpen());
}

TEST_F(OdbcConnectionTest, ALostServerClosesTheConnection)
{
    // A server of its own, so that the suite's keeps serving.
    TempInstance instance;
    // A separate instance and server are used, so stopping this one leaves the suite's server
    // running.
    odbc::test::SqlServerProcess server(instance.config());
    ASSERT_TRUE(server.running()) << server.error();
    odbc::OdbcConnection c;
    ASSERT_TRUE(c.open(odbc::test::adoConnectionString(server.address(), "master", TempInstance::kPassword)))
        << c.lastError();
    server.stop();
    EXPECT_FALSE(c.execute("select 1"));
    // The first call after the loss reports a link failure and closes the connection.
    EXPECT_EQ(c.lastError(), "Communication link failure");
    EXPECT_FALSE(c.isOpen());
    EXPECT_FALSE(c.execute("select 1"));
    // Once closed, later calls give a different text, so a lost link and a closed connection can
    // be told apart.
    EXPECT_EQ(c.lastError(), "The connection is closed.");
}

} // namespace
