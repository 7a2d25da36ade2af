// Real clients that nobody here wrote against ruvir-sqlservr: FreeTDS's tsql, pymssql and pyodbc with
// FreeTDS's ODBC driver, SQLAlchemy and pandas, Perl's DBD::Sybase and DBD::ODBC, PHP's pdo_dblib,
// freebcp, jTDS (Debian's packages), and npm's tedious. Each logs in as sa and runs what the
// product's programs send; the scripts in clients/ say step by step what they check.
#include "TestServer.h"

#include "sqlserver/Connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace tds::test {

namespace {

const std::string kPython = "/usr/bin/python3"; // Debian's, where python3-pymssql and python3-pyodbc are
const std::string kClients = RUVIR_TDS_CLIENTS;

class RealClients : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = new TestServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_server->running()) << s_server->error(); }

    static std::string password() { return sqlserver::test::TempInstance::kPassword; }
    // A freetds.conf naming this server as "ruvir" with the given settings.
    static std::string freetdsConf(const std::string& settings)
    {
        const std::string path = s_server->scratch() + "/freetds-" + std::to_string(++s_confs) + ".conf";
        std::ofstream(path) << "[global]\n\tclient charset = UTF-8\n[ruvir]\n\thost = 127.0.0.1\n\tport = "
                            << s_server->port() << "\n"
                            << settings;
        return path;
    }
    static CommandResult tsql(const std::string& conf, const std::string& script,
                              const std::string& pw = sqlserver::test::TempInstance::kPassword)
    {
        const std::string input = s_server->scratch() + "/tsql-" + std::to_string(++s_confs) + ".sql";
        std::ofstream(input) << script << "\nexit\n";
        return runCommand("FREETDSCONF=" + shellQuote(conf) + " tsql -S ruvir -U sa -P " + shellQuote(pw) +
                          " -D VEVOREraVudo < " + shellQuote(input));
    }
    static CommandResult python(const std::string& driver, const std::string& tds, int key)
    {
        return runCommand(kPython + " " + kClients + "/pyclient.py --driver " + driver + " --port " +
                          std::to_string(s_server->port()) + " --password " + shellQuote(password()) +
                          " --scratch " + shellQuote(s_server->scratch()) + " --tds " + tds + " --key " +
                          std::to_string(key));
    }
    static CommandResult tedious(int key, const std::string& extra)
    {
        return runCommand("node " + kClients + "/tedious_client.js " + shellQuote(RUVIR_NPM_MODULES) + " " +
                          std::to_string(s_server->port()) + " " + shellQuote(password()) + " " +
                          shellQuote(s_server->scratch()) + " " + std::to_string(key) + " " + extra);
    }

    static TestServer* s_server;
    static int s_confs;
};

TestServer* RealClients::s_server = nullptr;
int RealClients::s_confs = 0;

void expectAllSteps(const CommandResult& r)
{
    if (std::getenv("RUVIR_TDS_VERBOSE"))
        std::cerr << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("DONE"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FAIL"), std::string::npos) << r.output;
}

} // namespace

TEST_F(RealClients, PymssqlOverTds74And71)
{
    expectAllSteps(python("pymssql", "7.4", 1000));
    expectAllSteps(python("pymssql", "7.1", 1100));
}

TEST_F(RealClients, DecimalArithmeticAgreesWithPythonDecimal)
{
    expectAllSteps(runCommand(kPython + " " + kClients + "/decimal_random.py --port " +
                              std::to_string(s_server->port()) + " --password " + shellQuote(password())));
}

TEST_F(RealClients, TypedValuesThroughPymssqlAndPyodbc)
{
    for (const char* driver : {"pymssql", "pyodbc"})
        expectAllSteps(runCommand(kPython + " " + kClients + "/typed_values.py --driver " + driver +
                                  " --port " + std::to_string(s_server->port()) + " --password " +
                                  shellQuote(password())));
}

TEST_F(RealClients, SqlAlchemyPagingChartBalanceMergePivotAndSplit)
{
    expectAllSteps(runCommand(kPython + " " + kClients + "/query_forms.py --port " +
                              std::to_string(s_server->port()) + " --password " + shellQuote(password())));
}

TEST_F(RealClients, FaultyStatementsAnswerWithSqlServerNumbers)
{
    expectAllSteps(runCommand(kPython + " " + kClients + "/error_numbers.py --port " +
                              std::to_string(s_server->port()) + " --password " + shellQuote(password())));
}

TEST_F(RealClients, TableFunctionsCompoundAssignmentAlterColumnAndRename)
{
    expectAllSteps(runCommand(kPython + " " + kClients + "/programmability.py --port " +
                              std::to_string(s_server->port()) + " --password " + shellQuote(password())));
}

TEST_F(RealClients, TemporaryTablesLiveAcrossTheBatchesOfTheirConnection)
{
    expectAllSteps(runCommand(kPython + " " + kClients + "/temp_tables.py --port " +
                              std::to_string(s_server->port()) + " --password " + shellQuote(password())));
}

TEST_F(RealClients, SqlAlchemyAndPandasOnBothDialects)
{
    for (const char* dialect : {"pymssql", "pyodbc"})
        expectAllSteps(runCommand(kPython + " " + kClients + "/sqlalchemy_client.py --dialect " + dialect +
                                  " --port " + std::to_string(s_server->port()) + " --password " +
                                  shellQuote(password())));
}

TEST_F(RealClients, PerlDbiThroughDbdSybaseAndDbdOdbc)
{
    for (const char* driver : {"Sybase", "ODBC"})
        expectAllSteps(runCommand("perl " + kClients + "/perl_dbi.pl --driver " + driver + " --port " +
                                  std::to_string(s_server->port()) + " --password " +
                                  shellQuote(password())));
}

TEST_F(RealClients, PhpPdoDblib)
{
    expectAllSteps(runCommand("php " + kClients + "/php_pdo.php --port=" + std::to_string(s_server->port()) +
                              " --password=" + shellQuote(password())));
}

TEST_F(RealClients, JtdsJdbc)
{
    // Compiled and run by the JDK's source launcher; Debian's libjtds-java puts the driver here.
    expectAllSteps(runCommand("java -cp /usr/share/java/jtds.jar " + kClients + "/JtdsClient.java " +
                              std::to_string(s_server->port()) + " " + shellQuote(password())));
}

TEST_F(RealClients, FreebcpInAndOutOfAHundredThousandRows)
{
    expectAllSteps(runCommand(kPython + " " + kClients + "/freebcp_client.py --port " +
                              std::to_string(s_server->port()) + " --password " + shellQuote(password()) +
                              " --scratch " + shellQuote(s_server->scratch())));
}

TEST_F(RealClients, PyodbcWithFreeTdsOdbcDriver)
{
    expectAllSteps(python("pyodbc", "7.4", 2000));
}

TEST_F(RealClients, Tedious)
{
    expectAllSteps(tedious(3000, ""));
}

TEST_F(RealClients, TediousEncryptedAndOverTds71)
{
    expectAllSteps(tedious(3100, "encrypt"));
    expectAllSteps(tedious(3200, "plain 7_1"));
}

TEST_F(RealClients, TsqlOverTds71AndWithEncryptionRequired)
{
    struct Case
    {
        std::string settings;
        std::string name;
    };
    const Case cases[] = {
        {"\ttds version = 7.1\n", "TDS 7.1"},
        {"\ttds version = 7.4\n\tencryption = require\n", "TDS 7.4, encryption required"},
        {"\ttds version = 7.1\n\tencryption = require\n", "TDS 7.1, encryption required"},
        {"\ttds version = 7.4\n\tencryption = request\n", "TDS 7.4, encryption requested"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult r =
            tsql(freetdsConf(c.settings),
                 "select AccName, KeyID from AccList where DelFlag=0\ngo\n"
                 "select N'中文' + 'x', 2 * 3\ngo\n"
                 "insert into AccList (KeyID, DBName, AccName) values (1, 'dup', 'dup')\ngo\n"
                 "select from where\ngo\n");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("示例账套\t1"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("中文x\t6"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Msg 2627 (severity 14"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Violation of PRIMARY KEY constraint 'PK_AccList'"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("Msg 102 (severity 15"), std::string::npos) << r.output;
    }
    const CommandResult wrong =
        tsql(freetdsConf("\ttds version = 7.4\n"), "select 1\ngo\n", "not the password");
    EXPECT_NE(wrong.output.find("Login failed for user 'sa'"), std::string::npos) << wrong.output;
    EXPECT_NE(s_server->errorLog().find("Login failed for user 'sa'. Reason: Password did not match that for "
                                        "the login provided. [CLIENT: 127.0.0.1]"),
              std::string::npos)
        << s_server->errorLog();
}

TEST_F(RealClients, ProgramAndServerWriteTheSameTableTogether)
{
    // The program's own in-process connection and a network client insert at once: every row arrives
    // and neither sees a lock error.
    constexpr int kRows = 100;
    std::string inProcessError;
    std::thread local([&] {
        auto c = sqlserver::createLocalConnection();
        if (!c->open(sqlserver::test::TempInstance::connectionString("VEVOREraVudo"))) {
            inProcessError = c->lastError();
            return;
        }
        for (int i = 0; i < kRows && inProcessError.empty(); ++i)
            if (!c->execute("insert into T_ClientLog (KeyID, MashineIP, Closed) values (" +
                            std::to_string(50000 + i) + ", 'in-process', 0)"))
                inProcessError = c->lastError();
    });
    const std::string script = s_server->scratch() + "/writer.py";
    std::ofstream(script)
        << "import pymssql, sys\n"
           "c = pymssql.connect(server='127.0.0.1', port=int(sys.argv[1]), user='sa', password=sys.argv[2], "
           "database='VEVOREraVudo', autocommit=True)\n"
           "cur = c.cursor()\n"
           "for i in range("
        << kRows
        << "):\n    cur.execute(\"insert into T_ClientLog (KeyID, MashineIP, Closed) values (%d, 'network', "
           "0)\" % (60000 + i))\n"
           "print('DONE')\n";
    const CommandResult r = runCommand(kPython + " " + script + " " + std::to_string(s_server->port()) + " " +
                                       shellQuote(password()));
    local.join();
    EXPECT_EQ(inProcessError, "");
    EXPECT_EQ(r.status, 0) << r.output;
    auto c = s_server->instance().connect("VEVOREraVudo");
    sqlserver::Recordset rs;
    ASSERT_TRUE(
        c->openQuery("select MashineIP, count(*) from T_ClientLog where KeyID >= 50000 group by MashineIP "
                     "order by MashineIP",
                     rs))
        << c->lastError();
    ASSERT_EQ(rs.recordCount(), 2u);
    EXPECT_EQ(rs.rows[0][0].toString(), "in-process");
    EXPECT_EQ(rs.rows[0][1].toInt(), kRows);
    EXPECT_EQ(rs.rows[1][0].toString(), "network");
    EXPECT_EQ(rs.rows[1][1].toInt(), kRows);
}

TEST(ForcedEncryption, RefusesClientsThatDoNotEncrypt)
{
    TestServer server({.forceEncryption = true, .certificate = true, .catalogue = false});
    ASSERT_TRUE(server.running()) << server.error();
    const std::string conf = server.scratch() + "/freetds.conf";
    auto attempt = [&](const std::string& encryption) {
        std::ofstream(conf) << "[ruvir]\n\thost = 127.0.0.1\n\tport = " << server.port()
                            << "\n\ttds version = 7.4\n\tencryption = " << encryption << "\n";
        return runCommand("printf 'select 7*6\\ngo\\nexit\\n' | FREETDSCONF=" + shellQuote(conf) +
                          " tsql -S ruvir -U sa -P " + shellQuote(sqlserver::test::TempInstance::kPassword));
    };
    EXPECT_NE(attempt("require").output.find("42"), std::string::npos);
    EXPECT_EQ(attempt("off").output.find("42"), std::string::npos);
    EXPECT_NE(server.errorLog().find("the server forces encryption"), std::string::npos) << server.errorLog();
}

TEST(CleanStop, RunningBatchFinishesAndInstanceStops)
{
    TestServer server({.forceEncryption = false, .certificate = false, .catalogue = false});
    ASSERT_TRUE(server.running()) << server.error();
    // A batch that runs for a while; the stop comes in its middle and the client still gets its answer.
    // The client marks when it is connected: the stop waits for that, not for a guessed time.
    const std::string script = server.scratch() + "/long.py";
    const std::string connected = server.scratch() + "/connected";
    std::ofstream(script)
        << "import pymssql, sys\n"
           "c = pymssql.connect(server='127.0.0.1', port=int(sys.argv[1]), user='sa', password=sys.argv[2])\n"
           "cur = c.cursor()\n"
           "open(sys.argv[3], 'w').close()\n"
           "cur.execute('declare @i int; set @i = 0; while @i < 200000 set @i = @i + 1; select @i')\n"
           "print('RESULT', cur.fetchone()[0])\n";
    CommandResult r;
    std::thread client([&] {
        r = runCommand(kPython + " " + script + " " + std::to_string(server.port()) + " " +
                       shellQuote(sqlserver::test::TempInstance::kPassword) + " " + connected);
    });
    for (int i = 0; i < 1200 && !std::filesystem::exists(connected); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the batch is on its way
    EXPECT_EQ(server.stop(), 0);
    client.join();
    EXPECT_NE(r.output.find("RESULT 200000"), std::string::npos) << r.output;
    EXPECT_FALSE(sqlserver::Instance::isRunning(server.instance().config()));
    EXPECT_NE(server.errorLog().find("The server has stopped; the instance is stopped."), std::string::npos);
}

} // namespace tds::test
