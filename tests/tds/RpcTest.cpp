// The procedure calls drivers use, sent byte by byte: sp_prepexec (as Microsoft's drivers prepare),
// sp_execute of its handle, sp_executesql with an output parameter, an unknown procedure.
#include "TdsMessages.h"
#include "TestServer.h"

#include "sqlserver/text/TextCodec.h"
#include "tds/Packet.h"
#include "tds/Rpc.h"
#include "tds/Wire.h"

#include <gtest/gtest.h>

namespace tds::test {

namespace {

void intParam(ByteWriter& w, const std::string& name, std::optional<int32_t> value, bool output = false)
{
    w.bVarchar(sqlserver::utf8ToUtf16Le(name));
    w.u8(output ? 1 : 0);
    w.u8(0x26);
    w.u8(4);
    if (value) {
        w.u8(4);
        w.u32(static_cast<uint32_t>(*value));
    } else {
        w.u8(0);
    }
}

// A ROW with one int column holding v.
std::string intRow(int32_t v)
{
    ByteWriter w;
    w.u8(0xD1);
    w.u8(4);
    w.u32(static_cast<uint32_t>(v));
    return w.data();
}

// A RETURNVALUE of an int parameter holding v.
std::string intReturnValue(const std::string& name, int32_t v)
{
    ByteWriter w;
    w.bVarchar(sqlserver::utf8ToUtf16Le(name));
    w.u8(1);
    w.u32(0);
    w.u16(1);
    w.u8(0x26);
    w.u8(4);
    w.u8(4);
    w.u32(static_cast<uint32_t>(v));
    return w.data();
}

} // namespace

TEST(ProcedureCalls, PrepExecExecuteAndOutputParameters)
{
    TestServer server({.forceEncryption = false, .certificate = false, .catalogue = false});
    ASSERT_TRUE(server.running()) << server.error();
    RawClient c(server.port());
    ASSERT_TRUE(c.login(sqlserver::test::TempInstance::kPassword));
    auto call = [&](const ByteWriter& w) {
        std::string reply;
        EXPECT_TRUE(c.sendBytes(packetize(kRpc, w.data(), 4096, 0)));
        EXPECT_TRUE(c.readMessage(reply));
        return reply;
    };

    ByteWriter prepexec = rpcStart(kSpPrepExec);
    intParam(prepexec, "@handle", std::nullopt, true);
    ntextParam(prepexec, "", "@a int");
    ntextParam(prepexec, "", "select @a + 1");
    intParam(prepexec, "", 41);
    std::string reply = call(prepexec);
    EXPECT_NE(reply.find(intRow(42)), std::string::npos) << hexOf(reply);
    EXPECT_NE(reply.find(intReturnValue("@handle", 1)), std::string::npos) << hexOf(reply);

    ByteWriter execute = rpcStart(kSpExecute);
    intParam(execute, "", 1);
    intParam(execute, "", 99);
    reply = call(execute);
    EXPECT_NE(reply.find(intRow(100)), std::string::npos) << hexOf(reply);

    ByteWriter unprepare = rpcStart(kSpUnprepare);
    intParam(unprepare, "", 1);
    call(unprepare);
    reply = call(execute);
    EXPECT_NE(reply.find(sqlserver::utf8ToUtf16Le("Could not find prepared statement with handle 1.")),
              std::string::npos);

    ByteWriter executesql = rpcStart(kSpExecuteSql);
    ntextParam(executesql, "", "set @out = @in * 2");
    ntextParam(executesql, "", "@in int, @out int output");
    intParam(executesql, "@in", 21);
    intParam(executesql, "@out", std::nullopt, true);
    reply = call(executesql);
    EXPECT_NE(reply.find(intReturnValue("@out", 42)), std::string::npos) << hexOf(reply);

    // By name: a catalogue procedure answers its rows; an unknown name is refused.
    const auto byName = [](const std::string& name) {
        ByteWriter w;
        w.u32(22);
        w.u32(18);
        w.u16(2);
        w.u64(0);
        w.u32(1);
        w.usVarchar(sqlserver::utf8ToUtf16Le(name));
        w.u16(0);
        return w;
    };
    reply = call(byName("sp_who"));
    EXPECT_NE(reply.find(sqlserver::utf8ToUtf16Le("runnable")), std::string::npos) << hexOf(reply);
    reply = call(byName("sp_nosuch"));
    EXPECT_NE(reply.find(sqlserver::utf8ToUtf16Le("Could not find stored procedure 'sp_nosuch'.")),
              std::string::npos);

    // The connection still answers a batch afterwards.
    EXPECT_TRUE(c.sendBytes(packetize(kSqlBatch, sqlBatchMessage("select 7"), 4096, 0)));
    EXPECT_TRUE(c.readMessage(reply));
    EXPECT_NE(reply.find(intRow(7)), std::string::npos);
}

} // namespace tds::test
