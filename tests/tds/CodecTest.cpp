// The TDS codec: packets, PRELOGIN, LOGIN7, texts, result-set types and values, RPC parameters, the
// login throttle. Byte layouts are checked against what the protocol fixes (a datetime of 1900-01-01
// is eight zero bytes, a decimal is a sign byte and a little-endian magnitude ...).
#include "MemoryStream.h"
#include "TdsMessages.h"
#include "sqlserver/text/TextCodec.h"
#include "tds/Login7.h"
#include "tds/LoginThrottle.h"
#include "tds/Packet.h"
#include "tds/Prelogin.h"
#include "tds/Results.h"
#include "tds/Rpc.h"
#include "tds/Stream.h"
#include "tds/Wire.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <thread>
#include <vector>

using sqlserver::Value;
using tds::test::hexOf;
using tds::test::MemoryStream;
using tds::test::ntextParam;

namespace tds {

namespace {

std::string valueBytes(const ColumnPlan& p, const Value& v)
{
    ByteWriter w;
    EXPECT_TRUE(writeValue(w, p, v));
    return hexOf(w.data());
}

} // namespace

TEST(Text, Ucs2AndGbkRoundTrips)
{
    const std::string samples[] = {"", "ascii", "中文账套", "한국어", "😀 outside the BMP", "€"};
    for (const std::string& s : samples) {
        std::string back;
        EXPECT_TRUE(sqlserver::utf16LeToUtf8(sqlserver::utf8ToUtf16Le(s), back)) << s;
        EXPECT_EQ(back, s);
    }
    EXPECT_EQ(hexOf(sqlserver::utf8ToUtf16Le("A中😀")), "41002D4E3DD800DE");
    std::string gbk, back;
    EXPECT_TRUE(sqlserver::utf8ToGbk("中文账套", gbk));
    EXPECT_EQ(hexOf(gbk), "D6D0CEC4D5CBCCD7");
    EXPECT_TRUE(sqlserver::gbkToUtf8(gbk, back));
    EXPECT_EQ(back, "中文账套");
    EXPECT_FALSE(sqlserver::utf8ToGbk("한", gbk));
    EXPECT_EQ(gbk, "?");
}

TEST(Text, EveryGbkPairDecodesAsIconvDecodesIt)
{
    // Every two-byte code between ASCII, as glibc's iconv reads it; a code iconv refuses comes out
    // replaced, with the conversion reported unclean.
    const iconv_t cd = iconv_open("UTF-8", "GBK");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int decoded = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            std::string in = "a";
            in += static_cast<char>(lead);
            in += static_cast<char>(trail);
            in += "b";
            char out[16];
            char* src = in.data();
            char* dst = out;
            size_t srcLeft = in.size(), dstLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1);
            std::string ours;
            ASSERT_EQ(sqlserver::gbkToUtf8(in, ours), ok) << hexOf(in);
            if (ok) {
                EXPECT_EQ(ours, std::string(out, sizeof out - dstLeft)) << hexOf(in);
                ++decoded;
            } else {
                EXPECT_NE(ours.find("\xEF\xBF\xBD"), std::string::npos) << hexOf(in);
            }
        }
    iconv_close(cd);
    EXPECT_GT(decoded, 21000); // GBK's 21,886 codes
}

TEST(Text, BrokenInputIsReplacedNotTrusted)
{
    std::string out;
    EXPECT_FALSE(sqlserver::utf16LeToUtf8(std::string("\x00\xD8", 2), out)); // a lone high surrogate
    EXPECT_EQ(out, "\xEF\xBF\xBD");
    EXPECT_FALSE(sqlserver::utf16LeToUtf8(std::string("A\x00"
                                                      "B",
                                                      3),
                                          out));     // odd length
    EXPECT_FALSE(sqlserver::gbkToUtf8("\xD6", out)); // half a character
    EXPECT_EQ(sqlserver::utf8ToUtf16Le("\xFF"
                                       "A"),
              std::string("\xFD\xFF"
                          "A\x00",
                          4));
}

TEST(Packets, MessagesAreSplitAndJoined)
{
    const std::string payload(10000, 'x');
    const std::string packets = packetize(kTabularResult, payload, 4096, 52);
    ASSERT_EQ(packets.size(), payload.size() + 3 * kHeaderSize); // 4088 + 4088 + 1824
    EXPECT_EQ(hexOf(packets.substr(0, 8)), "0400100000340100");
    MemoryStream s(packets);
    Message m;
    ASSERT_EQ(readMessage(s, m, 1 << 20), ReadResult::Ok);
    EXPECT_EQ(m.type, kTabularResult);
    EXPECT_EQ(m.payload, payload);
}

TEST(Packets, BadHeadersAndLimits)
{
    struct Case
    {
        std::string bytes;
        ReadResult expected;
    };
    const std::string ok = packetize(kSqlBatch, "abc", 4096, 0);
    std::string ignored = packetize(kSqlBatch, "dropped", 4096, 0);
    ignored[1] = static_cast<char>(kStatusIgnore | kStatusEom);
    const Case cases[] = {
        {std::string("\x01\x01\x00\x04\x00\x00\x01\x00", 8), ReadResult::Invalid}, // length below the header
        {std::string("\x01\x01\x00\x20\x00\x00\x01\x00"
                     "ab",
                     10),
         ReadResult::Closed}, // ends early
        {std::string("\x01\x00\x00\x09\x00\x00\x01\x00"
                     "a",
                     9) +
             std::string("\x03\x01\x00\x09\x00\x00\x02\x00"
                         "b",
                         9),
         ReadResult::Invalid}, // the type changes within a message
        {packetize(kSqlBatch, std::string(3000, 'y'), 512, 0), ReadResult::TooLarge},
        {ignored + ok, ReadResult::Ok},
    };
    for (const Case& c : cases) {
        MemoryStream s(c.bytes);
        Message m;
        EXPECT_EQ(readMessage(s, m, 2048), c.expected) << hexOf(c.bytes.substr(0, 16));
        if (c.expected == ReadResult::Ok) {
            EXPECT_EQ(m.payload, "abc");
        }
    }
}

TEST(Prelogin, ParseAnswerAndNegotiate)
{
    // A client's PRELOGIN: VERSION, ENCRYPTION = ON, INSTOPT "MSSQLServer", THREADID, terminator.
    const std::string inst = std::string("MSSQLServer") + '\0';
    const std::string message = test::preloginOptions(
        {{0, std::string(6, '\0')}, {1, std::string(1, '\x01')}, {2, inst}, {3, std::string(4, '\0')}});
    const auto req = parsePrelogin(message);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->encryption, kEncryptOn);
    EXPECT_EQ(req->instance, "MSSQLServer");

    std::string bad = message;
    bad[2] = 0x7F; // an offset beyond the message
    EXPECT_FALSE(parsePrelogin(bad));
    EXPECT_FALSE(parsePrelogin(std::string("\x00\x00", 2)));

    const auto answer = parsePrelogin(buildPreloginResponse(kEncryptOff, 0x0B000001, 0));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->encryption, kEncryptOff);

    struct Case
    {
        uint8_t client;
        bool cert, force;
        std::optional<uint8_t> agreed;
    };
    const Case cases[] = {
        {kEncryptOff, true, false, kEncryptOff},     {kEncryptOn, true, false, kEncryptOn},
        {kEncryptReq, true, false, kEncryptOn},      {kEncryptNotSup, true, false, kEncryptNotSup},
        {kEncryptOff, true, true, kEncryptReq},      {kEncryptNotSup, true, true, std::nullopt},
        {kEncryptOff, false, false, kEncryptNotSup}, {kEncryptOn, false, false, std::nullopt},
        {kEncryptNotSup, false, true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(negotiateEncryption(c.client, c.cert, c.force), c.agreed)
            << int(c.client) << " cert " << c.cert << " force " << c.force;
}

TEST(Login7, ParsesWhatClientsSend)
{
    std::string error;
    const auto l =
        parseLogin7(test::login7Message(kTds74, "sa", "Str0ng;Pa'ss中", "VEVOREraVudo", 8192), error);
    ASSERT_TRUE(l) << error;
    EXPECT_EQ(l->tdsVersion, kTds74);
    EXPECT_EQ(l->packetSize, 8192u);
    EXPECT_EQ(l->userName, "sa");
    EXPECT_EQ(l->password, "Str0ng;Pa'ss中");
    EXPECT_EQ(l->database, "VEVOREraVudo");
    EXPECT_EQ(l->hostName, "host");
    EXPECT_FALSE(l->integratedSecurity);
    // The scrambling of the password: halves swapped, then XOR 0xA5.
    EXPECT_EQ(hexOf(scramblePassword(std::string("\x61\x00", 2))), "B3A5");
}

TEST(Login7, MalformedRecordsAreRefused)
{
    const std::string good = test::login7Message(kTds71, "sa", "pw", "master");
    std::string tooShort = good.substr(0, 60);
    std::string longerThanSent = good;
    longerThanSent[0] = static_cast<char>(0xFF);
    std::string textOutside = good;
    textOutside[40] = static_cast<char>(0xF0); // user name offset past the end
    textOutside[41] = 0x7F;
    std::string loneSurrogate = good;
    const size_t user = static_cast<uint8_t>(good[40]) | static_cast<uint8_t>(good[41]) << 8;
    loneSurrogate[user] = 0x00;
    loneSurrogate[user + 1] = static_cast<char>(0xD8);
    for (const std::string& bad : {tooShort, longerThanSent, textOutside, loneSurrogate}) {
        std::string error;
        EXPECT_FALSE(parseLogin7(bad, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Login7, VersionsAgreed)
{
    EXPECT_EQ(agreeVersion(kTds74), kTds74);
    EXPECT_EQ(agreeVersion(0x75000000), kTds74);
    EXPECT_EQ(agreeVersion(kTds73B), kTds73B);
    EXPECT_EQ(agreeVersion(kTds72), kTds72);
    EXPECT_EQ(agreeVersion(kTds71), kTds71);
    EXPECT_EQ(agreeVersion(0x70000000), std::nullopt);
}

TEST(ResultTypes, DeclaredTypesAndValuesGiveThePlan)
{
    using K = ColumnPlan::Kind;
    struct Case
    {
        std::string declared;
        std::vector<Value> values;
        K kind;
        int length;
    };
    const Case cases[] = {
        {"int", {Value(int64_t{5})}, K::Int, 0},
        {"smallint", {Value(int64_t{-5})}, K::SmallInt, 0},
        {"tinyint", {Value(int64_t{255})}, K::TinyInt, 0},
        {"bit", {Value(int64_t{1})}, K::Bit, 0},
        {"bigint", {Value(int64_t{1} << 40)}, K::BigInt, 0},
        {"int", {Value(int64_t{1} << 40)}, K::BigInt, 0},    // a value beyond the declared type
        {"int", {Value(std::string("abc"))}, K::VarChar, 3}, // text in an int column stays text
        {"varchar(20)", {Value(std::string("中文"))}, K::VarChar, 20},
        {"varchar(2)", {Value(std::string("中文"))}, K::VarChar, 4},  // GBK bytes decide
        {"varchar(20)", {Value(std::string("한"))}, K::NVarChar, 20}, // only UCS-2 holds it
        {"nvarchar(10)", {Value(std::string("abc"))}, K::NVarChar, 10},
        {"varchar(max)", {Value(std::string("abc"))}, K::Text, 3},
        {"ntext", {Value()}, K::NText, 1},
        {"datetime", {Value(std::string("2014-01-31 00:00:00.000"))}, K::DateTime, 0},
        {"datetime", {Value(std::string("yesterday"))}, K::VarChar, 9},
        {"smalldatetime", {Value(std::string("2014-01-31 10:00:00.000"))}, K::SmallDateTime, 0},
        {"date", {Value(std::string("2014-01-31"))}, K::Date, 0},
        {"money", {Value(12.5)}, K::Money, 0},
        {"decimal(5,2)", {Value(123.45)}, K::Decimal, 0},
        {"decimal(5,2)", {Value(12345.6)}, K::Float, 0}, // past the precision
        {"float", {Value(int64_t{3})}, K::Float, 0},
        {"real", {Value(1.5)}, K::Real, 0},
        {"varbinary(16)", {Value(std::string("\x01\x02", 2))}, K::VarBinary, 16},
        {"", {Value(int64_t{1}), Value()}, K::Int, 0},
        {"", {Value(int64_t{1}), Value(2.5)}, K::Float, 0},
        {"", {Value(std::string("账套")), Value(int64_t{7})}, K::VarChar, 4},
        {"", {}, K::Int, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<Value>> rows;
        for (const Value& v : c.values)
            rows.push_back({v});
        const ColumnPlan p = planColumn(c.declared, rows, 0, kTds74);
        EXPECT_EQ(p.kind, c.kind) << "'" << c.declared << "'";
        if (c.length) {
            EXPECT_EQ(p.length, c.length) << "'" << c.declared << "'";
        }
    }
    // Before TDS 7.3 there is no date type: SQL Server sends nvarchar(10).
    EXPECT_EQ(planColumn("date", {{Value(std::string("2014-01-31"))}}, 0, kTds71).kind, K::NVarChar);
}

// The lengths a text column is planned with and checked against are those of the text's conversions,
// whether the text is ASCII, ASCII and ideographs, or has other characters (one GBK lacks, one outside
// the basic plane, one GBK holds in two bytes that is no ideograph).
TEST(ResultTypes, TextLengthsAsTheirConversionsGiveThem)
{
    using K = ColumnPlan::Kind;
    const std::string texts[] = {"login",         "账套 01", "工作站\u00e9", "a\U0001F600b",
                                 "\u00b7\u3001x", "",        "a\xff"};
    for (const std::string& t : texts) {
        std::string gbk;
        const bool holds = sqlserver::utf8ToGbk(t, gbk);
        const size_t units = sqlserver::utf8ToUtf16Le(t).size() / 2;
        const ColumnPlan v = planColumn("varchar(1)", {{Value(t)}}, 0, kTds74);
        EXPECT_EQ(v.kind, holds ? K::VarChar : K::NVarChar) << t;
        EXPECT_EQ(v.length, static_cast<int>(std::max<size_t>(1, holds ? gbk.size() : units))) << t;
        const ColumnPlan n = planColumn("nvarchar(1)", {{Value(t)}}, 0, kTds74);
        EXPECT_EQ(n.length, static_cast<int>(std::max<size_t>(1, units))) << t;
        for (int room : {0, 1}) {
            if (t.empty() && room == 1)
                continue; // no length is one short of nothing
            const int varcharLength = static_cast<int>(gbk.size()) - room;
            EXPECT_EQ(valueFits(ColumnPlan{K::VarChar, varcharLength}, Value(t)), holds && room == 0) << t;
            EXPECT_EQ(valueFits(ColumnPlan{K::NVarChar, static_cast<int>(units) - room}, Value(t)), room == 0)
                << t;
        }
        EXPECT_EQ(valueFits(ColumnPlan{K::Text}, Value(t)), holds) << t;
    }
}

TEST(ResultTypes, ValuesInTheirWireForm)
{
    using K = ColumnPlan::Kind;
    const ColumnPlan dt{K::DateTime};
    EXPECT_EQ(valueBytes(dt, Value(std::string("1900-01-01 00:00:00.000"))), "080000000000000000");
    // 2014-01-31 is day 41668; 13:45:10.500 is 14853150 three-hundredths.
    EXPECT_EQ(valueBytes(dt, Value(std::string("2014-01-31 13:45:10.500"))), "08C4A200001EA4E200");
    EXPECT_EQ(valueBytes(dt, Value()), "00");
    const ColumnPlan sdt{K::SmallDateTime};
    EXPECT_EQ(valueBytes(sdt, Value(std::string("1900-01-02 00:01:00.000"))), "0401000100");
    const ColumnPlan date{K::Date};
    EXPECT_EQ(valueBytes(date, Value(std::string("0001-01-02"))), "03010000");
    ColumnPlan dec{K::Decimal};
    dec.precision = 12;
    dec.scale = 3;
    EXPECT_EQ(valueBytes(dec, Value(-98.765)), "0900CD81010000000000"); // sign 0, 98765
    EXPECT_EQ(valueBytes(dec, Value(int64_t{2})), "0901D007000000000000");
    const ColumnPlan money{K::Money};
    EXPECT_EQ(valueBytes(money, Value(1.0)), "080000000010270000"); // 10000 as high then low half
    EXPECT_EQ(valueBytes(money, Value(-1.0)), "08FFFFFFFFF0D8FFFF");
    const ColumnPlan vc{K::VarChar, 10};
    EXPECT_EQ(valueBytes(vc, Value(std::string("中"))), "0200D6D0");
    EXPECT_EQ(valueBytes(vc, Value()), "FFFF");
    const ColumnPlan nvc{K::NVarChar, 10};
    EXPECT_EQ(valueBytes(nvc, Value(std::string("中"))), "02002D4E");
    const ColumnPlan i{K::SmallInt};
    EXPECT_EQ(valueBytes(i, Value(int64_t{-2})), "02FEFF");
    const ColumnPlan text{K::Text};
    ByteWriter w;
    writeValue(w, text, Value(std::string("ab")));
    EXPECT_EQ(w.size(), 1u + 16 + 8 + 4 + 2);
}

TEST(ResultTypes, InstanceDates)
{
    int64_t days, ms;
    EXPECT_TRUE(parseInstanceDate("2014-01-31 13:45:10.5", days, ms));
    EXPECT_EQ(days, 41668);
    EXPECT_EQ(ms, 49510500);
    EXPECT_TRUE(parseInstanceDate("2014-01-31", days, ms));
    EXPECT_EQ(ms, 0);
    for (const char* bad :
         {"2014-02-30", "2014-13-01", "2014-01-31 24:00:00", "2014/01/31", "", "2014-01-31x"})
        EXPECT_FALSE(parseInstanceDate(bad, days, ms)) << bad;
}

namespace {

// sp_executesql N'select @a', N'@a int, @b nvarchar(10)', @a = 7, @b = N'中' as tedious sends it.
std::string executeSqlRpc()
{
    ByteWriter w;
    w.u16(0xFFFF);
    w.u16(kSpExecuteSql);
    w.u16(0);
    ntextParam(w, "", "select @a");
    ntextParam(w, "", "@a int, @b nvarchar(10)");
    w.bVarchar(sqlserver::utf8ToUtf16Le("@a"));
    w.u8(0);
    w.u8(0x26);
    w.u8(4);
    w.u8(4);
    w.u32(7);
    ntextParam(w, "@b", "中");
    return w.data();
}

} // namespace

TEST(Rpc, ParametersOfSpExecuteSql)
{
    std::vector<RpcCall> calls;
    std::string error;
    ASSERT_TRUE(parseRpcRequest(executeSqlRpc(), true, calls, error)) << error;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].procId, kSpExecuteSql);
    ASSERT_EQ(calls[0].params.size(), 4u);
    EXPECT_EQ(calls[0].params[0].value.toString(), "select @a");
    EXPECT_EQ(calls[0].params[2].name, "@a");
    EXPECT_EQ(calls[0].params[2].sqlType, "int");
    EXPECT_EQ(calls[0].params[2].value, Value(int64_t{7}));
    EXPECT_EQ(calls[0].params[3].sqlType, "nvarchar(4000)");
    EXPECT_EQ(calls[0].params[3].value.toString(), "中");
}

TEST(Rpc, TypedValuesAndMalformedCalls)
{
    struct Case
    {
        std::string bytes; // TYPE_INFO and value
        std::string type;
        Value value;
    };
    const Case cases[] = {
        {std::string("\x6F\x08\x08\xC4\xA2\x00\x00\x1E\xA4\xE2\x00", 11), "datetime",
         Value(std::string("2014-01-31 13:45:10.500"))},
        {std::string("\x6F\x08\x08\x7F\x24\x2D\x00\xFF\x81\x8B\x01", 11), "datetime",
         Value(std::string("9999-12-31 23:59:59.997"))},
        {std::string("\x6F\x08\x08\x46\x2E\xFF\xFF\x00\x00\x00\x00", 11), "datetime",
         Value(std::string("1753-01-01 00:00:00.000"))},
        // Exact values go on as their decimal text, every digit kept.
        {std::string("\x6A\x09\x0C\x03\x09\x00\xCD\x81\x01\x00\x00\x00\x00\x00", 14), "decimal(12,3)",
         Value(std::string("-98.765"))},
        {std::string("\x6A\x11\x26\x0A\x11\x01\x15\x45\x67\xCC\x4E\x90\x49\xC4\x13\x33\x02\xF0\xF6\xB0"
                     "\x49\x09",
                     22),
         "decimal(38,10)", Value(std::string("1234567890123456789012345678.0123456789"))},
        {std::string("\x6E\x08\x08\xFF\xFF\xFF\x7F\xFF\xFF\xFF\xFF", 11), "money",
         Value(std::string("922337203685477.5807"))},
        {std::string("\x6E\x08\x08\x00\x00\x00\x80\x00\x00\x00\x00", 11), "money",
         Value(std::string("-922337203685477.5808"))},
        {std::string("\x7A\x9C\xFF\xFF\xFF", 5), "smallmoney", Value(std::string("-0.0100"))},
        {std::string("\x6D\x08\x00", 3), "float", Value()},
        {std::string("\x28\x03\x01\x00\x00", 5), "date", Value(std::string("0001-01-02"))},
        {std::string("\xA7\x0A\x00\x04\x08\xD0\x00\x00\x02\x00\xD6\xD0", 12), "varchar(10)",
         Value(std::string("中"))},
        {std::string("\x7F\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9), "bigint", Value(int64_t{-2})},
    };
    for (const Case& c : cases) {
        ByteReader r(c.bytes);
        std::string type, error;
        Value v;
        ASSERT_TRUE(readTypedValue(r, type, v, error)) << hexOf(c.bytes) << error;
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(v, c.value) << type;
        EXPECT_TRUE(r.atEnd());
    }
    const std::string good = executeSqlRpc();
    for (size_t cut : {size_t{1}, size_t{5}, size_t{20}, good.size() - 1}) {
        std::vector<RpcCall> calls;
        std::string error;
        EXPECT_FALSE(parseRpcRequest(good.substr(0, cut), true, calls, error)) << cut;
    }
    std::vector<RpcCall> calls;
    std::string error;
    EXPECT_FALSE(parseRpcRequest(std::string("\xFF\xFF\x0A\x00\x00\x00\x00\x00\xF1", 9), true, calls, error));
    EXPECT_NE(error.find("data type"), std::string::npos);
}

TEST(LoginThrottle, FailuresFromOneAddressSlowItDown)
{
    LoginThrottle t;
    const auto now = LoginThrottle::Clock::now();
    // The penalty of each failure in turn: three free, then 0.25 s doubling up to the most.
    for (long expected : {0, 0, 0, 250, 500, 1000, 2000, 4000, 8000, 8000})
        EXPECT_EQ(t.countFailure("10.0.0.1", now).count(), expected);
    EXPECT_EQ(t.delayFor("10.0.0.1", now), LoginThrottle::kMaxDelay);
    EXPECT_EQ(t.delayFor("10.0.0.2", now).count(), 0); // another address is not slowed
    EXPECT_EQ(t.delayFor("10.0.0.1", now + LoginThrottle::kWindow + std::chrono::seconds(1)).count(), 0);
}

// Many addresses guessing at once: beyond the instance's free failures, answers to wrong guesses are
// spaced across all addresses, so the guesses answered in a while stay bounded however many addresses.
TEST(LoginThrottle, GuessesAcrossAddressesAreBoundedTogether)
{
    LoginThrottle t;
    const auto now = LoginThrottle::Clock::now();
    int answeredIn30s = 0;
    for (int round = 0; round < 6; ++round)
        for (int a = 0; a < 50; ++a)
            answeredIn30s += t.countFailure("10.0.1." + std::to_string(a), now) < std::chrono::seconds(30);
    EXPECT_LE(answeredIn30s, int(LoginThrottle::kFreeGlobal) + 31);
}

// A correct login is never held behind wrong guesses: it is admitted at once unless its own address's
// guesses hold their places; other addresses are admitted meanwhile.
TEST(LoginThrottle, OnlyAnAddressWhoseGuessesHoldTheirPlacesWaits)
{
    LoginThrottle t;
    const auto now = LoginThrottle::Clock::now();
    for (int i = 0; i < 10; ++i)
        t.countFailure("10.0.0.7", now);
    // Failures counted but none held: the next attempt is checked at once.
    ASSERT_TRUE(t.admit("10.0.0.7", now));
    t.succeeded("10.0.0.7");
    std::vector<std::thread> guesses;
    for (int i = 0; i < LoginThrottle::kPenaltiesPerAddress; ++i) {
        ASSERT_TRUE(t.admit("10.0.0.7", LoginThrottle::Clock::now() + std::chrono::seconds(5)));
        guesses.emplace_back(
            [&t] { t.failed("10.0.0.7", LoginThrottle::Clock::now() + std::chrono::seconds(2)); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // both penalties under way
    EXPECT_FALSE(t.admit("10.0.0.7", LoginThrottle::Clock::now() + std::chrono::milliseconds(50)));
    bool gone = true;
    EXPECT_FALSE(
        t.admit("10.0.0.7", LoginThrottle::Clock::now() + std::chrono::seconds(5), [&gone] { return gone; }));
    ASSERT_TRUE(t.admit("10.0.0.8", LoginThrottle::Clock::now()));
    t.succeeded("10.0.0.8");
    for (auto& g : guesses)
        g.join();
    ASSERT_TRUE(t.admit("10.0.0.7", LoginThrottle::Clock::now() + std::chrono::seconds(5)));
    t.succeeded("10.0.0.7");
}

} // namespace tds
