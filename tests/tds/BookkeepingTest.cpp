// A small company's books through ruvir-sqlservr, as SQL Server 2000's client programs keep them
// (clients/bookkeeping.sql and clients/bookkeeping.py): four clerks posting at once for three periods,
// month-ends, the trial balance WITH ROLLUP and the ageing of receivables, every figure compared with an
// exact model kept in Python's decimal. The script runs once; each test reads the lines of its own part
// of the books, so that a failure says which part and which figure (expected, then what the server gave).
// RUVIR_TDS_VERBOSE=1 prints the script's whole output.
#include "TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace tds::test {

namespace {

const std::string kPython = "/usr/bin/python3"; // Debian's, where python3-pymssql is
const std::string kClients = RUVIR_TDS_CLIENTS;

class Bookkeeping : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new TestServer({.certificate = false, .catalogue = false});
        s_run = new CommandResult;
        if (!s_server->running())
            return;
        *s_run =
            runCommand(kPython + " " + kClients + "/bookkeeping.py --port " +
                           std::to_string(s_server->port()) + " --password " +
                           shellQuote(sqlserver::test::TempInstance::kPassword) + " --clients 4 --ops 30",
                       240);
        if (std::getenv("RUVIR_TDS_VERBOSE"))
            std::cerr << s_run->output;
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        delete s_run;
        s_run = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_server->running()) << s_server->error(); }

    // Every check of one part of the books passed, and at least one of them ran.
    static void expectSection(const std::string& section)
    {
        std::istringstream in(s_run->output);
        std::string line, failed;
        int passed = 0;
        while (std::getline(in, line)) {
            if (line.rfind("FAIL " + section + ":", 0) == 0)
                failed += line + "\n";
            else if (line.rfind("PASS " + section + ":", 0) == 0)
                ++passed;
        }
        EXPECT_TRUE(failed.empty()) << "what differed from SQL Server's answers:\n" << failed;
        EXPECT_GT(passed, 0) << "no check of '" << section << "' ran; the script's output:\n"
                             << s_run->output;
    }

    static TestServer* s_server;
    static CommandResult* s_run;
};

TestServer* Bookkeeping::s_server = nullptr;
CommandResult* Bookkeeping::s_run = nullptr;

} // namespace

TEST_F(Bookkeeping, TheWorkloadRunsToItsEnd)
{
    EXPECT_NE(s_run->output.find("\nDONE"), std::string::npos)
        << "the script did not run to its end (exit status " << s_run->status << "):\n"
        << s_run->output;
}

TEST_F(Bookkeeping, TheScriptsTablesTriggerAndProceduresAreMade)
{
    expectSection("setup");
}

TEST_F(Bookkeeping, ChineseTextsKeepTheirCharactersAndGbkWidths)
{
    expectSection("chinese");
}

TEST_F(Bookkeeping, VouchersPostedAtOnceAreStoredLineByLineWithTheirNumbers)
{
    expectSection("vouchers");
}

TEST_F(Bookkeeping, RefusedVouchersAndMovesGiveTheirMessagesAndReturnCodes)
{
    expectSection("messages");
}

TEST_F(Bookkeeping, IdentityValuesAreHandedOutOnceAndFailedInsertsConsumeThem)
{
    expectSection("identity");
}

TEST_F(Bookkeeping, TheTriggerKeepsEveryAccountsPeriodBalance)
{
    expectSection("balances");
}

TEST_F(Bookkeeping, StockIsCostedAtTheMovingAverageToSixPlaces)
{
    expectSection("stock");
}

TEST_F(Bookkeeping, ReceiptsAreAppliedToTheOldestInvoicesFirst)
{
    expectSection("receivables");
}

TEST_F(Bookkeeping, MonthEndCarriesProfitAndBalancesForward)
{
    expectSection("monthend");
}

TEST_F(Bookkeeping, TheTrialBalanceWithRollupHasEveryRowAndTotal)
{
    expectSection("trialbalance");
}

TEST_F(Bookkeeping, TheAgeingReportPutsOpenAmountsInTheirDayBuckets)
{
    expectSection("ageing");
}

} // namespace tds::test
