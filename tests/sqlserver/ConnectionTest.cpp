// Opening connections, logins, the instance's state, transactions and batches through the interface.
#include "TempInstance.h"

#include "sqlserver/ConnectionString.h"
#include "sqlserver/Session.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace sqlserver;
using namespace sqlserver::test;

namespace {

class ConnectionTest : public testing::Test
{
protected:
    TempInstance inst;
};

TEST_F(ConnectionTest, OpensWithTheSystemsConnectionStringAndRefusesBadOnes)
{
    ASSERT_TRUE(inst.connect()->execute("create database VEVOREraVudo"));
    const struct
    {
        std::string cs;
        std::string error; // empty: opens
    } cases[] = {
        {TempInstance::connectionString("VEVOREraVudo"), ""},
        {TempInstance::connectionString("vevoreravudo"), ""},
        {"provider=sqloledb.1;PASSWORD=\"Str0ng;Pa'ss\";USER ID=sa;DATA SOURCE=(local)", ""},
        {TempInstance::connectionString("master", "wrong"), "Login failed for user 'sa'."},
        {"Password=\"Str0ng;Pa'ss\";User ID=guest;Data Source=.", "Login failed for user 'guest'."},
        {TempInstance::connectionString("Nowhere"),
         "Cannot open database \"Nowhere\" requested by the login. The login failed."},
        {"Password=\"Str0ng;Pa'ss\";User ID=sa;Data Source=.\\SQLEXPRESS",
         "[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access denied."},
        {"Password=Str0ng;Pa'ss;User ID=sa;Data Source=.",
         "The connection string is malformed near 'Pa'ss'."},
    };
    for (const auto& c : cases) {
        auto conn = createLocalConnection();
        EXPECT_EQ(conn->open(c.cs), c.error.empty()) << c.cs;
        EXPECT_EQ(conn->lastError(), c.error) << c.cs;
        EXPECT_EQ(conn->isOpen(), c.error.empty()) << c.cs;
    }
}

// A user name and a password are taken as they are, never trimmed: a blank or control character before
// or after them, or a NUL and more after "sa", is another name or password.
TEST_F(ConnectionTest, CredentialsAreTakenExactly)
{
    const std::string pw = TempInstance::kPassword;
    const struct
    {
        std::string user, password;
        bool opens;
    } cases[] = {
        {"sa", pw, true},
        {"sa", "\t" + pw, false},
        {"sa", pw + "\n", false},
        {"sa", " " + pw, false},
        {"sa\t", pw, false},
        {" sa", pw, false},
        {std::string("sa\0x", 4), pw, false},
    };
    for (const auto& c : cases) {
        const std::string cs = "Password=" + ConnectionString::quote(c.password) +
                               ";User ID=" + ConnectionString::quote(c.user) + ";Data Source=.";
        std::string error;
        const auto parsed = ConnectionString::parse(cs, error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(parsed->value("password"), c.password);
        EXPECT_EQ(parsed->value("user id"), c.user);
        auto conn = createLocalConnection();
        EXPECT_EQ(conn->open(cs), c.opens) << cs << ": " << conn->lastError();
    }
}

TEST_F(ConnectionTest, StoppedInstanceRefusesConnectionsAndDropsOpenOnes)
{
    auto conn = inst.connect();
    std::string error;
    ASSERT_TRUE(Instance::setRunning(inst.config(), false, error));
    auto other = createLocalConnection();
    EXPECT_FALSE(other->open(TempInstance::connectionString()));
    EXPECT_EQ(other->lastError(),
              "[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access denied.");
    EXPECT_FALSE(conn->execute("select 1"));
    EXPECT_FALSE(conn->isOpen());
    ASSERT_TRUE(Instance::setRunning(inst.config(), true, error));
    EXPECT_TRUE(other->open(TempInstance::connectionString()));
}

TEST_F(ConnectionTest, SaPasswordIsStoredOnlyAsAHash)
{
    auto conn = inst.connect();
    Recordset rows;
    ASSERT_TRUE(conn->openQuery("select count(*) from master..sysdatabases", rows));
    std::ifstream in(inst.config().masterFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(TempInstance::kPassword), std::string::npos);
    EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);

    std::string error;
    ASSERT_TRUE(Instance::setSaPassword(inst.config(), "n3w", error, HashCost::Minimal)) << error;
    EXPECT_FALSE(createLocalConnection()->open(TempInstance::connectionString()));
    EXPECT_TRUE(createLocalConnection()->open(TempInstance::connectionString("master", "n3w")));
}

TEST_F(ConnectionTest, TransactionsCommitAndRollBack)
{
    auto conn = inst.connect();
    ASSERT_TRUE(conn->execute("create database D use D create table T (K int not null primary key)"));
    ASSERT_TRUE(conn->execute("use D"));
    ASSERT_TRUE(conn->beginTrans());
    EXPECT_EQ(conn->transactionLevel(), 1);
    ASSERT_TRUE(conn->execute("insert into T values (1) insert into T values (2)"));
    ASSERT_TRUE(conn->rollbackTrans());
    ASSERT_TRUE(conn->beginTrans());
    ASSERT_TRUE(conn->execute("insert into T values (3)"));
    // A failing statement inside the transaction does not undo the others.
    EXPECT_FALSE(conn->execute("insert into T values (3)"));
    ASSERT_TRUE(conn->commitTrans());
    EXPECT_EQ(conn->transactionLevel(), 0);
    Recordset rows;
    ASSERT_TRUE(conn->openQuery("select K from T order by K", rows));
    ASSERT_EQ(rows.recordCount(), 1u);
    EXPECT_EQ(rows.field("k").toInt(), 3);
    EXPECT_FALSE(conn->commitTrans());
    EXPECT_EQ(conn->lastError(), "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
}

TEST_F(ConnectionTest, BatchReportsTheFirstErrorAndEveryResult)
{
    auto conn = inst.connect();
    const BatchResult r = conn->run("select 1 as A select * from Nowhere select 2 as B select 1/0 as C "
                                    "select @@Version as VersionName");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Invalid object name 'Nowhere'.");
    EXPECT_EQ(r.errors, (std::vector<std::string>{"Invalid object name 'Nowhere'.",
                                                  "Divide by zero error encountered."}));
    ASSERT_EQ(r.resultSets.size(), 3u);
    EXPECT_EQ(r.resultSets[1].columns[0], "B");
    EXPECT_EQ(r.resultSets[2].rows[0][0].toString(), instanceVersionText());
}

TEST_F(ConnectionTest, BadInputGivesClearErrorsAndChangesNothing)
{
    auto conn = inst.connect();
    ASSERT_TRUE(
        conn->execute("create database D use D create table T (K int not null primary key, S varchar(10))"));
    ASSERT_TRUE(conn->execute("use D"));
    const struct
    {
        std::string sql;
        std::string error;
    } cases[] = {
        {"insert into T values (1, 'a') merge T as t using T as s on 1=1 when matched then delete output "
         "t.K;",
         "The local instance does not support OUTPUT of columns of tables other than inserted, deleted and "
         "the "
         "source in MERGE (line 1)."},
        {"insert into T values (1, 'a') select * from T for xml auto",
         "The local instance does not support the for clause of SELECT (line 1)."},
        {"insert into T values (1, 'abc", "Unclosed quotation mark after the character string 'abc'."},
        {"insert into T values (1, 'a') goto Done",
         "A GOTO statement references the label 'Done' but the label has not been declared."},
        {"insert into T values (1, 'a') create view V as select 1",
         "'CREATE VIEW' must be the first statement in a query batch."},
        {"insert into T values (1, 'a') select * from T with", "Incorrect syntax near 'with'."},
        {"insert into T values (1, 'a') /* unterminated", "Missing end comment mark '*/'."},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(conn->execute(c.sql)) << c.sql;
        EXPECT_EQ(conn->lastError(), c.error) << c.sql;
    }
    Recordset rows;
    ASSERT_TRUE(conn->openQuery("select count(*) from T", rows));
    EXPECT_EQ(rows.field(size_t{0}).toInt(), 0);
}

TEST_F(ConnectionTest, CommandTimeOutAbandonsALongStatement)
{
    auto conn = inst.connect();
    ASSERT_TRUE(conn->execute("create database D use D create table T (K int not null primary key)"));
    std::string values = "insert into T values (1)";
    for (int i = 2; i <= 1000; ++i)
        values += ", (" + std::to_string(i) + ")";
    ASSERT_TRUE(conn->execute("use D " + values)) << conn->lastError();
    conn->setCommandTimeout(1);
    // A billion rows to count: far longer than the time-out.
    EXPECT_FALSE(conn->execute("select count(*) from T a, T b, T c"));
    EXPECT_EQ(conn->lastError(), "Query timeout expired");
    EXPECT_TRUE(conn->execute("select count(*) from T")) << conn->lastError();
}

TEST_F(ConnectionTest, LargeStatementsRun)
{
    auto conn = inst.connect();
    ASSERT_TRUE(conn->execute("create database D use D create table T (K int not null primary key, S text)"));
    ASSERT_TRUE(conn->execute("use D"));
    const std::string big(1 << 20, 'x');
    ASSERT_TRUE(conn->execute("insert into T values (1, '" + big + "')")) << conn->lastError();
    std::string list = "select count(*) from T where K in (0";
    while (list.size() < (1u << 20))
        list += ",1";
    Recordset rows;
    ASSERT_TRUE(conn->openQuery(list + ")", rows)) << conn->lastError();
    EXPECT_EQ(rows.field(size_t{0}).toInt(), 1);
    // Deep nesting fails with an error instead of exhausting the stack.
    const std::string deep = "select " + std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_FALSE(conn->execute(deep));
    EXPECT_FALSE(conn->lastError().empty());
}

} // namespace

TEST(TruncateTable, CountsNoRows)
{
    // SQL Server sends no row count for TRUNCATE TABLE, where DELETE counts its rows.
    TempInstance inst;
    auto c = inst.connect();
    ASSERT_TRUE(c->execute("create database Tr use Tr create table T (a int) insert into T values (1), (2)"))
        << c->lastError();
    const BatchResult deleted = c->run("use Tr delete from T insert into T values (1), (2)");
    const BatchResult truncated = c->run("use Tr truncate table T");
    ASSERT_TRUE(truncated.ok) << truncated.error;
    EXPECT_EQ(deleted.messageRowCounts.front(), 2);
    for (int64_t n : truncated.messageRowCounts)
        EXPECT_LT(n, 0);
    Recordset rs;
    ASSERT_TRUE(c->openQuery("select count(*) from Tr..T", rs));
    EXPECT_EQ(rs.field(size_t(0)).toInt(), 0);
}

// A session that ran a query keeps its statement prepared; a table another session (or the session
// itself) changed afterwards shows its new columns to the same query text, with or without rows.
TEST_F(ConnectionTest, AQueryShowsColumnsAddedSinceItLastRan)
{
    ASSERT_TRUE(inst.connect()->execute("create database D use D create table T (a int) "
                                        "create table E (a int) insert into T values (1)"));
    auto reader = inst.connect("D");
    auto other = inst.connect("D");
    const auto columnsOf = [&](const std::string& query) {
        Recordset rows;
        EXPECT_TRUE(reader->openQuery(query, rows)) << reader->lastError();
        return rows.columns;
    };
    using Names = std::vector<std::string>;
    for (const std::string query : {"select * from T", "select * from E"}) {
        EXPECT_EQ(columnsOf(query), Names({"a"}));
        const std::string table = query.substr(query.size() - 1);
        ASSERT_TRUE(other->execute("alter table " + table + " add b int")) << other->lastError();
        EXPECT_EQ(columnsOf(query), Names({"a", "b"})) << query;
        ASSERT_TRUE(reader->execute("alter table " + table + " add c int")) << reader->lastError();
        EXPECT_EQ(columnsOf(query), Names({"a", "b", "c"})) << query;
        // The same under SET FMTONLY ON, which prepares the query without running it.
        ASSERT_TRUE(other->execute("alter table " + table + " add d int")) << other->lastError();
        const BatchResult shape = reader->run("set fmtonly on " + query + " set fmtonly off");
        ASSERT_EQ(shape.resultSets.size(), 1u) << shape.error;
        EXPECT_EQ(shape.resultSets[0].columns, Names({"a", "b", "c", "d"})) << query;
    }
}

// A session keeps its translations while the database's schema stays as it was: a table another session
// made again with another type is read by its new type at the next batch, also after batches that found
// nothing changed, and inside a transaction that has written nothing (it reads what was committed).
TEST_F(ConnectionTest, AQueryReadsATableAnotherSessionMadeAgain)
{
    ASSERT_TRUE(inst.connect()->execute("create database Again use Again create table T (a int) "
                                        "insert into T values (1)"));
    auto reader = inst.connect("Again");
    auto other = inst.connect("Again");
    const auto value = [&] {
        Recordset rows;
        EXPECT_TRUE(reader->openQuery("select a from T", rows)) << reader->lastError();
        return rows.eof() ? std::string("(none)") : rows.field(size_t(0)).toString();
    };
    const auto remake = [&](const std::string& type, const std::string& v) {
        ASSERT_TRUE(
            other->execute("drop table T create table T (a " + type + ") insert into T values (" + v + ")"))
            << other->lastError();
    };
    EXPECT_EQ(value(), "1");
    remake("decimal(10, 2)", "1.5");
    EXPECT_EQ(value(), "1.50");
    EXPECT_EQ(value(), "1.50");
    EXPECT_EQ(value(), "1.50");
    remake("int", "7");
    EXPECT_EQ(value(), "7");
    ASSERT_TRUE(reader->beginTrans()) << reader->lastError();
    EXPECT_EQ(value(), "7");
    remake("decimal(10, 3)", "2.125");
    EXPECT_EQ(value(), "2.125");
    ASSERT_TRUE(reader->commitTrans()) << reader->lastError();
    EXPECT_EQ(value(), "2.125");
    EXPECT_EQ(value(), "2.125");
}
