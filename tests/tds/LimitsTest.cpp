// The server under load an outsider can make: more sessions than its descriptors allow, many idle
// connections from one address, logins that trickle, guesses at passwords, clients that do not read.
// The server refuses what it cannot serve, serves everyone else, and stays up.
#include "TdsMessages.h"
#include "TestServer.h"

#include "tds/Packet.h"
#include "tds/Prelogin.h"

#include "sqlserver/instance/Instance.h"
#include "sqlserver/text/TextCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tds::test {

namespace {

const std::string kPython = "/usr/bin/python3"; // Debian's, where python3-pymssql is
const std::string kClients = RUVIR_TDS_CLIENTS;
const std::string kPassword = sqlserver::test::TempInstance::kPassword;

// The number after word in a client's report ("OPENED 120 ..."), or -1.
long reported(const std::string& output, const std::string& word)
{
    std::smatch m;
    return std::regex_search(output, m, std::regex(word + " (\\d+)")) ? std::stol(m[1]) : -1;
}

} // namespace

TEST(Limits, SessionsPastTheDescriptorLimitAreRefusedAndTheInstanceRuns)
{
    TestServer server({.certificate = false,
                       .descriptorLimit = 1024,
                       .extraConfig = "max_connections_per_address = 1000\n"});
    ASSERT_TRUE(server.running()) << server.error();
    const CommandResult r = runCommand(kPython + " " + kClients + "/many_sessions.py " +
                                       std::to_string(server.port()) + " " + shellQuote(kPassword) + " 300");
    const long opened = reported(r.output, "OPENED"), refused = reported(r.output, "REFUSED");
    EXPECT_GT(opened, 50) << r.output;
    EXPECT_GT(refused, 0) << r.output;
    EXPECT_EQ(opened + refused, 300) << r.output;
    EXPECT_EQ(reported(r.output, "ANSWERED"), opened) << r.output;
    EXPECT_EQ(reported(r.output, "OTHER"), 0) << r.output;
    EXPECT_EQ(reported(r.output, "AFTER"), 42) << r.output;
    std::string how;
    EXPECT_TRUE(server.alive(&how)) << how;
    EXPECT_TRUE(sqlserver::Instance::isRunning(server.instance().config())) << server.errorLog();
}

TEST(Limits, OneAddressCannotTakeEverySlotAndASlowLoginEndsAtItsDeadline)
{
    TestServer server({.certificate = false, .catalogue = false, .extraConfig = "login_deadline = 3\n"});
    ASSERT_TRUE(server.running()) << server.error();
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 1000; ++i)
        idle.push_back(std::make_unique<RawClient>(server.port(), 60000, "127.0.0.1"));
    // Another address is served all the same.
    RawClient other(server.port(), 60000, "127.0.0.2");
    std::string answer;
    EXPECT_TRUE(other.login(kPassword, &answer)) << hexOf(answer);
    // A login that trickles a byte at a time (a packet that says 4096 bytes follow) is closed at the
    // deadline of the whole login, not kept alive by each byte.
    RawClient slow(server.port(), 60000, "127.0.0.3");
    std::string header = {char(kPrelogin), 0x01, 0x10, 0x00, 0, 0, 1, 0};
    int sent = 0;
    while (sent < 300 &&
           slow.sendBytes(sent < 8 ? header.substr(static_cast<size_t>(sent), 1) : std::string(1, 'x'))) {
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the pace of the trickle
    }
    EXPECT_LT(sent, 300) << "a login trickling for 30 s was still open";
    idle.clear();
    std::string how;
    EXPECT_TRUE(server.alive(&how)) << how;
    EXPECT_NE(server.errorLog().find("the address holds its most connections (64)"), std::string::npos);
}

// Silent connections from many addresses, more than the server holds: each new connection makes room by
// closing a silent one of the address that holds the most, so a client from elsewhere logs in every time.
TEST(Limits, SilentConnectionsFromManyAddressesCannotKeepOthersOut)
{
    TestServer server({.certificate = false, .catalogue = false, .descriptorLimit = 256}); // 24 sessions
    ASSERT_TRUE(server.running()) << server.error();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int round = 0; round < 2; ++round) {
        for (int address = 10; address < 18; ++address)
            for (int i = 0; i < 4; ++i)
                silent.push_back(std::make_unique<RawClient>(server.port(), 60000,
                                                             ("127.0.0." + std::to_string(address)).c_str()));
        for (int i = 0; i < 5; ++i) {
            RawClient legitimate(server.port(), 60000, "127.0.0.99");
            std::string answer;
            EXPECT_TRUE(legitimate.login(kPassword, &answer)) << round << ' ' << i << ' ' << hexOf(answer);
        }
    }
    std::string how;
    EXPECT_TRUE(server.alive(&how)) << how;
    EXPECT_NE(server.errorLog().find("to make room for another"), std::string::npos) << server.errorLog();
}

// Wrong guesses from many addresses at once, each address guessing twice in parallel: every guess is
// answered as a failed login, never with a reset, and a correct login from another address gets in
// meanwhile; so does one from a guessing address, once its own guesses have their answers.
TEST(Limits, GuessesFromManyAddressesLeaveCorrectLoginsIn)
{
    TestServer server({.certificate = false, .catalogue = false});
    ASSERT_TRUE(server.running()) << server.error();
    const std::string failed = sqlserver::utf8ToUtf16Le("Login failed for user 'sa'.");
    std::atomic<int> answeredAsFailed{0}, otherwise{0};
    std::vector<std::thread> guessers;
    for (int address = 20; address < 40; ++address)
        for (int i = 0; i < 2; ++i)
            guessers.emplace_back([&, address, i] {
                RawClient guess(server.port(), 60000, ("127.0.0." + std::to_string(address)).c_str());
                std::string answer;
                const bool in = guess.login("wrong" + std::to_string(i), &answer);
                (!in && answer.find(failed) != std::string::npos ? answeredAsFailed : otherwise)++;
            });
    RawClient clean(server.port(), 60000, "127.0.0.60");
    std::string answer;
    EXPECT_TRUE(clean.login(kPassword, &answer)) << hexOf(answer);
    for (auto& g : guessers)
        g.join();
    EXPECT_EQ(answeredAsFailed.load(), 40);
    EXPECT_EQ(otherwise.load(), 0);
    RawClient guessedFrom(server.port(), 60000, "127.0.0.20");
    EXPECT_TRUE(guessedFrom.login(kPassword, &answer)) << hexOf(answer);
    std::string how;
    EXPECT_TRUE(server.alive(&how)) << how;
}

TEST(Limits, AStopEndsLoginsInProgressAtOnce)
{
    TestServer server({.certificate = false, .catalogue = false});
    ASSERT_TRUE(server.running()) << server.error();
    RawClient half(server.port(), 60000);
    ASSERT_TRUE(half.sendBytes(std::string(1, char(kPrelogin))));
    // The login has 30 s left; the stop does not wait for it (the test's stop kills after 10 s: -1).
    EXPECT_EQ(server.stop(), 0);
}

// A client that asks for a large result and reads none of it: a stop gives its batch the grace, then
// shuts its socket, and the server ends instead of waiting on the send.
TEST(Limits, AStopEndsAClientThatDoesNotReadItsResult)
{
    ::setenv("RUVIR_SQL_STOP_GRACE", "1", 1);
    TestServer server({.certificate = false, .catalogue = false});
    ::unsetenv("RUVIR_SQL_STOP_GRACE");
    ASSERT_TRUE(server.running()) << server.error();
    // 2^18 rows of over 100 bytes: far more than the sockets' buffers hold.
    const CommandResult fill =
        runCommand(kPython + " " + kClients + "/big_result.py " + std::to_string(server.port()) + " " +
                   shellQuote(kPassword) + " 18 fill");
    ASSERT_NE(fill.output.find("FILLED 262144"), std::string::npos) << fill.output;
    RawClient reader(server.port(), 60000);
    ASSERT_TRUE(reader.login(kPassword));
    ASSERT_TRUE(reader.sendBytes(
        packetize(kSqlBatch, sqlBatchMessage("select id, pad from BigResult..Big"), 4096, 0)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the server fills the buffers and waits
    EXPECT_EQ(server.stop(), 0) << server.errorLog();
}

// The peak of the server's resident memory in KiB (VmHWM).
long peakKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Limits, ParallelGuessesFromOneAddressTakeTurnsAtTheThrottledRate)
{
    TestServer server({.certificate = false, .catalogue = false, .extraConfig = "login_deadline = 5\n"});
    ASSERT_TRUE(server.running()) << server.error();
    // The password hash as a real instance has it (Argon2id at its interactive cost, 64 MiB a check).
    std::string error;
    ASSERT_TRUE(sqlserver::Instance::setSaPassword(server.instance().config(), kPassword, error)) << error;
    const CommandResult r = runCommand(kPython + " " + kClients + "/parallel_guesses.py " +
                                       std::to_string(server.port()) + " 60");
    EXPECT_EQ(reported(r.output, "FAILED"), 60) << r.output;
    const std::string log = server.errorLog();
    // Wrong guesses hold their places for 0, 0, 0, 0.25, 0.5, 1, 2, 4 s, two at a time for one address:
    // within a login's 5 s only the first few attempts reach their password check; the others are
    // refused unchecked.
    const size_t checked = occurrences(log, "Password did not match");
    EXPECT_GE(checked, 3u) << log;
    EXPECT_LE(checked, 12u) << log;
    EXPECT_NE(log.find("attempts were slowed"), std::string::npos) << log;
    EXPECT_LT(peakKiB(server.pid()), 200 * 1024);
}

TEST(Limits, AFloodOfBadConnectionsKeepsTheErrorLogSmall)
{
    TestServer server(
        {.certificate = false, .catalogue = false, .extraConfig = "max_connections_per_address = 5000\n"});
    ASSERT_TRUE(server.running()) << server.error();
    for (int i = 0; i < 1000; ++i) {
        RawClient c(server.port(), 10000);
        // A whole packet of a type no TDS client sends: the server logs it and closes.
        c.sendBytes(std::string{0x17, 0x01, 0x00, 0x08, 0, 0, 0, 0});
        c.drain();
    }
    EXPECT_EQ(server.stop(), 0);
    const std::string log = server.errorLog();
    EXPECT_LT(occurrences(log, "\n"), 200u) << log.substr(0, 2000);
    EXPECT_NE(log.find("more like this"), std::string::npos) << log.substr(0, 2000);
}

} // namespace tds::test

namespace tds::test {

TEST(Limits, ALargeResultGoesOutWhileItIsReadAndTheServersMemoryStaysBounded)
{
    TestServer server({.certificate = false, .catalogue = false});
    ASSERT_TRUE(server.running()) << server.error();
    const std::string client = kPython + " " + kClients + "/big_result.py " + std::to_string(server.port()) +
                               " " + shellQuote(kPassword) + " 18 ";
    CommandResult r = runCommand(client + "fill");
    ASSERT_NE(r.output.find("FILLED 262144"), std::string::npos) << r.output;
    const long before = peakKiB(server.pid());
    r = runCommand(client + "read");
    EXPECT_EQ(reported(r.output, "ROWS"), 262144) << r.output;
    EXPECT_EQ(reported(r.output, "ORDERED"), 1) << r.output;
    // Held whole, these rows take over 50 MB of the server's memory.
    const long growth = peakKiB(server.pid()) - before;
    EXPECT_LT(growth, 16 * 1024) << "the server's peak memory grew by " << growth << " KiB; " << r.output;
}

} // namespace tds::test
