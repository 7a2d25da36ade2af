#include "client/LoginLog.h"
#include "FakeLoginLogStore.h"
#include "FreePort.h"
#include "LogFixture.h"
#include "ScriptedDialogs.h"
#include "TempInstance.h"
#include "client/ClientService.h"
#include "client/ServerSocket.h"
#include "client/SocketInfo.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int Wait = 5000;

} // namespace

TEST_F(LogFixture, RowsOpenCloseAndCount)
{
    Log.RecordLogin(
        QStringLiteral("10.0.0.5"), QStringLiteral("pc-5"), 4001,
        AnnouncementInfo(QStringLiteral("001"), QStringLiteral("示例公司"), QStringLiteral("系统管理员")));
    Log.RecordLogin(QStringLiteral("10.0.0.5"), QString(), 4002, AnnouncementInfo({}, {}, {}));
    Log.RecordLogin(QStringLiteral("10.0.0.6"), QString(), 4001, AnnouncementInfo({}, {}, {}));
    int machines = 0;
    QString error;
    ASSERT_TRUE(Log.CountActiveMachines(machines, error));
    EXPECT_EQ(machines, 2);

    auto rows = Rows("select * from T_ClientLog where KeyID=1");
    EXPECT_EQ(rows.field("MashineIP").toString(), "10.0.0.5");
    EXPECT_EQ(rows.field("MashineName").toString(), "pc-5");
    EXPECT_EQ(rows.field("ConnectPort").toInt(), 4001);
    EXPECT_EQ(rows.field("AccName").toString(), "示例公司");
    EXPECT_EQ(rows.field("LoginUser").toString(), "系统管理员");
    EXPECT_FALSE(rows.field("LoginTime").isNull());
    EXPECT_TRUE(rows.field("LogoutTime").isNull());
    EXPECT_EQ(rows.field("Closed").toInt(), 0);

    // Closing one connection closes exactly its rows.
    Log.CloseConnectionRows(QStringLiteral("10.0.0.5"), 4001);
    Log.Flush();
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=1 and LogoutTime is not null").recordCount(),
              1u);
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=0").recordCount(), 2u);
    Log.CloseAll();
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=0").recordCount(), 0u);
    ASSERT_TRUE(Log.CountActiveMachines(machines, error));
    EXPECT_EQ(machines, 0);
}

TEST_F(LogFixture, HostileTextsAreStoredVerbatim)
{
    const QString hostile = QStringLiteral("'); drop table AccList; --");
    Log.RecordLogin(QStringLiteral("10.0.0.5"), hostile, 1, AnnouncementInfo(hostile, hostile, hostile));
    Log.Flush();
    auto rows = Rows("select * from T_ClientLog");
    ASSERT_EQ(rows.recordCount(), 1u);
    for (const char* field : {"MashineName", "AccName", "LoginUser"})
        EXPECT_EQ(QString::fromStdString(rows.field(field).toString()), hostile) << field;
    EXPECT_EQ(Rows("select * from AccList").recordCount(), 1u);
}

TEST_F(LogFixture, ServiceRecordsAnnouncementsInTheCatalogue)
{
    TClientService service(Log);
    service.ServerSocket()->SetPort(FreePort());
    ASSERT_TRUE(service.ServerSocket()->SetActive(true));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, service.ServerSocket()->Port());
    ASSERT_TRUE(client.waitForConnected(Wait));
    const QString hostile = QStringLiteral("'); drop table AccList; --");
    client.write(SocketMessage::Encode(
        AnnouncementInfo(QStringLiteral("001"), QStringLiteral("澜岫星示例公司"), hostile)));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Rows("select KeyID from T_ClientLog").recordCount() == 1; }, Wait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.ActiveCount() == 1; }, Wait));
    auto rows = Rows("select * from T_ClientLog");
    EXPECT_EQ(rows.field("MashineIP").toString(), "127.0.0.1");
    EXPECT_EQ(rows.field("ConnectPort").toInt(), client.localPort());
    EXPECT_EQ(rows.field("AccName").toString(), "澜岫星示例公司");
    EXPECT_EQ(QString::fromStdString(rows.field("LoginUser").toString()), hostile);
    EXPECT_EQ(Rows("select * from AccList").recordCount(), 1u);

    client.disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Rows("select KeyID from T_ClientLog where Closed=1").recordCount() == 1; }, Wait));
    EXPECT_EQ(service.ActiveCount(), 0);
}

TEST_F(LogFixture, WritesOfOnePassKeepTheirOrder)
{
    // A client that logs in and leaves before the log is written: its row is opened, then closed.
    Log.RecordLogin(QStringLiteral("10.0.0.7"), QString(), 7, AnnouncementInfo({}, {}, {}));
    Log.CloseConnectionRows(QStringLiteral("10.0.0.7"), 7);
    EXPECT_EQ(Rows("select KeyID from T_ClientLog").recordCount(), 0u); // not yet written
    QTest::qWait(5);
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=1 and LogoutTime is not null").recordCount(),
              1u);
    EXPECT_EQ(Link.AccListDB().transactionLevel(), 0);
}
