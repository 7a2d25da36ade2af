// The parsers of what a client sends, fed mutations of well-formed messages in process, far faster than
// over a socket: PRELOGIN, LOGIN7, packets joined into messages, RPC requests. Each must refuse what is
// malformed with a reason, never read outside its input, never let a message pass its bound, and read
// well-formed messages back as they were written. RUVIR_TDS_PARSER_FUZZ_ITERATIONS (default 20,000 a
// parser) and RUVIR_TDS_FUZZ_SEED (default 1) make longer runs; scripts/fuzz-tds.sh runs them under
// AddressSanitizer.
#include "MemoryStream.h"
#include "Mutation.h"
#include "TdsMessages.h"

#include "tds/Login7.h"
#include "tds/Packet.h"
#include "tds/Prelogin.h"
#include "tds/Rpc.h"
#include "tds/Stream.h"
#include "tds/Wire.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>

namespace tds::test {

namespace {

long iterations()
{
    const char* text = std::getenv("RUVIR_TDS_PARSER_FUZZ_ITERATIONS");
    return text && *text ? std::atol(text) : 20000;
}

unsigned seed()
{
    const char* text = std::getenv("RUVIR_TDS_FUZZ_SEED");
    return text && *text ? static_cast<unsigned>(std::atol(text)) : 1u;
}

std::string asciiName(std::mt19937& rng, size_t most)
{
    std::string s(rng() % (most + 1), 'a');
    for (char& c : s)
        c = static_cast<char>('a' + rng() % 26);
    return s;
}

} // namespace

TEST(ParserFuzz, LoginsReadBackAndMutationsAreRefusedOrBounded)
{
    std::mt19937 rng(seed());
    const long n = iterations();
    long refused = 0;
    for (long i = 0; i < n; ++i) {
        const std::string user = asciiName(rng, 40), password = asciiName(rng, 40),
                          database = asciiName(rng, 40);
        const std::string login = login7Message(rng() % 2 ? kTds74 : kTds72, user, password, database);
        std::string error;
        if (i % 16 == 0) {
            const auto sound = parseLogin7(login, error);
            ASSERT_TRUE(sound) << error;
            EXPECT_EQ(sound->userName, user);
            EXPECT_EQ(sound->password, password);
            EXPECT_EQ(sound->database, database);
        }
        const std::string bad = mutate(rng, login);
        error.clear();
        const auto parsed = parseLogin7(bad, error);
        if (!parsed) {
            ++refused;
            ASSERT_FALSE(error.empty());
            continue;
        }
        // Every text comes from the payload: UCS-2 read as UTF-8 takes at most 3 bytes for 2.
        const size_t texts = parsed->hostName.size() + parsed->userName.size() + parsed->password.size() +
                             parsed->appName.size() + parsed->serverName.size() + parsed->libraryName.size() +
                             parsed->language.size() + parsed->database.size();
        ASSERT_LE(texts, bad.size() * 3 / 2 * 8);
    }
    std::cout << "LOGIN7: " << n << " mutations, " << refused << " refused\n";
}

TEST(ParserFuzz, PreloginsAndRpcRequestsSurviveMutation)
{
    std::mt19937 rng(seed() + 1);
    const long n = iterations();
    long preloginsRefused = 0, rpcRefused = 0;
    for (long i = 0; i < n; ++i) {
        const std::string prelogin = preloginMessage(static_cast<uint8_t>(rng() % 4));
        if (!parsePrelogin(mutate(rng, prelogin)))
            ++preloginsRefused;

        ByteWriter rpc = rpcStart(static_cast<uint16_t>(kSpExecuteSql));
        ntextParam(rpc, "", "select @a + " + asciiName(rng, 20));
        ntextParam(rpc, "", "@a int");
        ntextParam(rpc, "@a", asciiName(rng, 30));
        std::string_view payload;
        const std::string bad = mutate(rng, rpc.data());
        payload = bad;
        std::vector<RpcCall> calls;
        std::string error;
        if (!skipAllHeaders(payload) || !parseRpcRequest(payload, true, calls, error)) {
            ++rpcRefused;
            continue;
        }
        for (const auto& call : calls)
            ASSERT_LE(call.params.size(), bad.size());
    }
    std::cout << "PRELOGIN: " << n << " mutations, " << preloginsRefused << " refused; RPC: " << n
              << " mutations, " << rpcRefused << " refused\n";
}

TEST(ParserFuzz, PacketsJoinWithinTheirBound)
{
    std::mt19937 rng(seed() + 2);
    const long n = iterations();
    constexpr size_t bound = 64 * 1024;
    long refused = 0;
    for (long i = 0; i < n; ++i) {
        std::string payload(rng() % 20000, '\0');
        for (char& c : payload)
            c = static_cast<char>(rng());
        const size_t packetSize = 512 + rng() % 8000;
        const std::string wire = packetize(kSqlBatch, payload, packetSize, 51);
        if (i % 16 == 0) {
            MemoryStream sound(wire);
            Message m;
            ASSERT_EQ(readMessage(sound, m, bound), ReadResult::Ok);
            EXPECT_EQ(m.payload, payload);
        }
        MemoryStream stream(mutate(rng, wire));
        Message m;
        for (int message = 0; message < 4 && stream.readable(); ++message) {
            const ReadResult r = readMessage(stream, m, bound);
            if (r != ReadResult::Ok) {
                ++refused;
                break;
            }
            ASSERT_LE(m.payload.size(), bound);
        }
    }
    std::cout << "packets: " << n << " mutated messages, " << refused << " refused\n";
}

} // namespace tds::test
