// Bad input against ruvir-sqlservr: truncated and oversized packets, wrong lengths, malformed PRELOGIN
// and LOGIN7 records, invalid UCS-2, unknown tokens and types in requests, logins never finished,
// garbage instead of a TLS handshake, all from 127.0.0.2. After each round a real login must still work, and
// once the server has warmed up its memory must not keep growing. Runs RUVIR_TDS_FUZZ_SECONDS (default 8)
// from seed RUVIR_TDS_FUZZ_SEED (default 1); scripts/fuzz-tds.sh runs it longer.
#include "Mutation.h"
#include "TdsMessages.h"
#include "TestServer.h"

#include "sqlserver/text/TextCodec.h"
#include "tds/Login7.h"
#include "tds/Packet.h"
#include "tds/Prelogin.h"
#include "tds/Wire.h"

#include <gtest/gtest.h>
#include <iostream>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace tds::test {

namespace {

const std::string kPassword = sqlserver::test::TempInstance::kPassword;

// One packet with a header whose length may lie.
std::string lyingPacket(std::mt19937& rng, uint8_t type, const std::string& body)
{
    std::string p = packetize(type, body, 32767, 0);
    if (p.size() >= 8 && rng() % 2) {
        const uint16_t length = static_cast<uint16_t>(rng() % 2 ? rng() % 8 : rng() % 65536);
        p[2] = static_cast<char>(length >> 8);
        p[3] = static_cast<char>(length & 0xFF);
    }
    return p;
}

struct Fuzzer
{
    int port;
    std::mt19937 rng;

    std::string login7() { return login7Message(rng() % 2 ? kTds74 : kTds71, "sa", kPassword, "master"); }

    // A logged-in client from 127.0.0.1, or null.
    std::unique_ptr<RawClient> loggedIn()
    {
        auto c = std::make_unique<RawClient>(port, 2000);
        if (!c->connected() || !c->login(kPassword))
            return nullptr;
        return c;
    }

    void round()
    {
        const int kind = static_cast<int>(rng() % 10);
        // The noise comes from an address of its own: the failed logins it makes slow that address down,
        // not the others.
        RawClient c(port, 50, "127.0.0.2");
        if (!c.connected())
            return;
        switch (kind) {
        case 0: // noise
            c.sendBytes(randomBytes(rng, rng() % 3000));
            break;
        case 1: // a PRELOGIN that lies about its options or its length
            c.sendBytes(
                lyingPacket(rng, kPrelogin, mutate(rng, preloginMessage(static_cast<uint8_t>(rng() % 4)))));
            break;
        case 2: { // a broken LOGIN7 after a good PRELOGIN
            c.sendBytes(packetize(kPrelogin, preloginMessage(kEncryptNotSup), 4096, 0));
            std::string reply;
            c.readMessage(reply);
            std::string login = mutate(rng, login7());
            if (rng() % 3 == 0) { // invalid UCS-2 in the user name: a lone surrogate
                const size_t user = static_cast<uint8_t>(login.size() > 41 ? login[40] : 0);
                if (user + 1 < login.size()) {
                    login[user] = 0;
                    login[user + 1] = static_cast<char>(0xDC);
                }
            }
            c.sendBytes(lyingPacket(rng, kLogin7, login));
            break;
        }
        case 3: // a login never finished: half a packet, then silence
            c.sendBytes(
                packetize(kPrelogin, preloginMessage(kEncryptNotSup), 4096, 0).substr(0, 5 + rng() % 20));
            break;
        case 4: { // requests with unknown tokens, types and lengths after a good login
            if (!c.login(kPassword))
                break;
            const uint8_t types[] = {kSqlBatch, kRpc, kTransactionManager, kAttention, kBulkLoad, 0x0F,
                                     0x12,      0x10};
            const uint8_t type = types[rng() % std::size(types)];
            std::string body = rng() % 2 ? mutate(rng, sqlBatchMessage("select 1; select N'中文'"))
                                         : randomBytes(rng, rng() % 400);
            if (rng() % 3 == 0)
                body += std::string(1, static_cast<char>(0x00)); // odd length: no whole UCS-2 unit
            c.sendBytes(lyingPacket(rng, type, body));
            break;
        }
        case 5: { // an oversized request: many packets without an end, then close
            if (!c.login(kPassword))
                break;
            const std::string chunk = packetize(kSqlBatch, std::string(32000, 'x'), 32767, 0);
            std::string noEnd = chunk;
            noEnd[1] = 0;
            for (int i = 0; i < 40; ++i)
                if (!c.sendBytes(noEnd))
                    break;
            break;
        }
        case 6: { // garbage where the TLS handshake belongs
            c.sendBytes(packetize(kPrelogin, preloginMessage(kEncryptOn), 4096, 0));
            std::string reply;
            c.readMessage(reply);
            c.sendBytes(packetize(kPrelogin, randomBytes(rng, rng() % 600), 4096, 0));
            break;
        }
        case 7: { // an RPC whose parameters lie
            if (!c.login(kPassword))
                break;
            ByteWriter w = rpcStart(static_cast<uint16_t>(10 + rng() % 6));
            w.bytes(randomBytes(rng, rng() % 200));
            c.sendBytes(packetize(kRpc, w.data(), 4096, 0));
            break;
        }
        case 8: { // a good request cut short by the client leaving
            if (!c.login(kPassword))
                break;
            c.sendBytes(packetize(kSqlBatch, sqlBatchMessage("select name from sysdatabases"), 4096, 0));
            break;
        }
        default: { // good then bad: a normal batch, then a mutated one
            if (!c.login(kPassword))
                break;
            std::string reply;
            c.sendBytes(packetize(kSqlBatch, sqlBatchMessage("select 1 as a"), 4096, 0));
            c.readMessage(reply);
            c.sendBytes(mutate(rng, packetize(kSqlBatch, sqlBatchMessage("select 2 as b"), 4096, 0)));
            break;
        }
        }
        c.drain();
    }
};

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

} // namespace

TEST(TdsFuzz, ServerKeepsServingWithoutCrashOrGrowth)
{
    TestServer server({.forceEncryption = false, .certificate = true, .catalogue = false});
    ASSERT_TRUE(server.running()) << server.error();
    const int seconds = envInt("RUVIR_TDS_FUZZ_SECONDS", 8);
    const unsigned seed = static_cast<unsigned>(envInt("RUVIR_TDS_FUZZ_SEED", 1));
    Fuzzer f{server.port(), std::mt19937(seed)};

    // Others stay served throughout: a client logged in before the storm asks again at its end.
    auto bystander = f.loggedIn();
    ASSERT_TRUE(bystander) << server.errorLog();

    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(seconds);
    long warmRss = -1;
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until) {
        f.round();
        ++rounds;
        if (rounds % 50 == 0) {
            std::string how;
            ASSERT_TRUE(server.alive(&how))
                << "the server " << how << " after round " << rounds << " (seed " << seed << ")\n"
                << server.errorLog();
            ASSERT_TRUE(f.loggedIn()) << "no login after round " << rounds << " (seed " << seed << ")\n"
                                      << server.errorLog();
        }
        if (warmRss < 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds) / 3)
            warmRss = server.residentKiB();
    }
    ASSERT_TRUE(f.loggedIn());
    std::string reply;
    ASSERT_TRUE(bystander->sendBytes(packetize(kSqlBatch, sqlBatchMessage("select N'还在'"), 4096, 0)));
    ASSERT_TRUE(bystander->readMessage(reply));
    EXPECT_NE(reply.find(sqlserver::utf8ToUtf16Le("还在")), std::string::npos) << hexOf(reply); // nvarchar
    const long endRss = server.residentKiB();
    RecordProperty("rounds", rounds);
    std::cout << rounds << " rounds; resident memory " << warmRss << " KiB after warm-up, " << endRss
              << " KiB at the end\n";
    // Connections end and give their memory back: what is left may not keep growing with the rounds.
    // (Under AddressSanitizer freed memory waits in a quarantine: scripts/fuzz-tds.sh allows for it.)
    const long allowedKiB = envInt("RUVIR_TDS_FUZZ_GROWTH_KIB", 8 * 1024);
    EXPECT_LT(endRss, warmRss + allowedKiB) << "memory grew from " << warmRss << " to " << endRss << " KiB";
    EXPECT_EQ(server.stop(), 0) << server.errorLog();
}

} // namespace tds::test
