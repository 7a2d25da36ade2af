#include "client/LoginLog.h"
#include "FakeLoginLogStore.h"
#include "LogFixture.h"
#include "ScriptedDialogs.h"
#include "TempInstance.h"
#include "client/ClientService.h"
#include "client/LoginLogWriter.h"
#include "client/ServerSocket.h"
#include "client/SocketInfo.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"
#include "sqlserver/Session.h"
#include "sqlserver/instance/Instance.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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
    EXPECT_EQ(CountMachines(), 2);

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
    EXPECT_EQ(CountMachines(), 0);
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=0").recordCount(), 0u);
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
    service.ServerSocket()->SetPort(0);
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

TEST_F(LogFixture, WritesKeepTheirOrder)
{
    // A client that logs in and leaves before the log is written: its row is opened, then closed.
    for (int port = 1; port <= 50; ++port) {
        Log.RecordLogin(QStringLiteral("10.0.0.7"), QString(), port, AnnouncementInfo({}, {}, {}));
        Log.CloseConnectionRows(QStringLiteral("10.0.0.7"), port);
    }
    ASSERT_TRUE(Log.Flush());
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=1 and LogoutTime is not null").recordCount(),
              50u);
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=0").recordCount(), 0u);
}

TEST_F(LogFixture, OverlongTextsAreCutNotLost)
{
    Log.RecordLogin(QStringLiteral("10.0.0.8"), QString(300, u'h'), 8,
                    AnnouncementInfo(QString(40, u'账'), QString(300, u'名'), QString(100, u'u')));
    ASSERT_TRUE(Log.Flush());
    auto rows = Rows("select DBName, AccName, LoginUser, MashineName from T_ClientLog");
    ASSERT_EQ(rows.recordCount(), 1u);
    EXPECT_EQ(QString::fromStdString(rows.field("DBName").toString()), QString(16, u'账'));
    EXPECT_EQ(QString::fromStdString(rows.field("AccName").toString()), QString(127, u'名'));
    EXPECT_EQ(rows.field("LoginUser").toString().size(), 64u);
    EXPECT_EQ(rows.field("MashineName").toString().size(), 255u);
}

namespace {

// A client of the service on its own connection: it asks for the credentials and announces logins.
struct TLogClient
{
    QTcpSocket Socket;
    explicit TLogClient(quint16 port)
    {
        Socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(Socket.waitForConnected(Wait));
    }
    void Announce(int n)
    {
        Socket.write(SocketMessage::Encode(AnnouncementInfo(QStringLiteral("001"), QString::number(n), {})));
    }
    bool AskCredentials()
    {
        TSocketInfo request;
        request.Kind = mkCredentialsRequest;
        Socket.write(SocketMessage::Encode(request));
        QByteArray got;
        return QTest::qWaitFor(
            [&] {
                got += Socket.readAll();
                return got.count(SocketMessage::Separator) >= SocketMessage::FieldCount;
            },
            Wait);
    }
};

} // namespace

TEST_F(LogFixture, AnotherWriterHoldingTheCatalogueLosesNoLogin)
{
    TClientService service(Log);
    service.ServerSocket()->SetPort(0);
    ASSERT_TRUE(service.ServerSocket()->SetActive(true));
    TLogClient client(service.ServerSocket()->Port());
    // Another program holds a write transaction on the catalogue for a while.
    auto other = Instance.connect("VEVOREraVudo");
    ASSERT_TRUE(other->execute(
        "begin tran insert into T_ClientLog (KeyID, MashineIP, Closed) values (9000, 'x', 1)"));
    QElapsedTimer held;
    held.start();
    for (int n = 1; n <= 20; ++n)
        client.Announce(n);
    // Credentials are handed out meanwhile, at once.
    EXPECT_TRUE(client.AskCredentials());
    EXPECT_LT(held.elapsed(), 1000);
    QTest::qWait(1500);
    ASSERT_TRUE(other->commitTrans() || other->execute("commit"));
    ASSERT_TRUE(Log.Flush(15000));
    EXPECT_EQ(
        Rows("select KeyID from T_ClientLog where KeyID <> 9000 and MashineIP = '127.0.0.1'").recordCount(),
        20u);
    // In the order they came.
    EXPECT_EQ(Rows("select AccName from T_ClientLog where KeyID = (select max(KeyID) from T_ClientLog)")
                  .field("AccName")
                  .toString(),
              "20");
}

TEST_F(LogFixture, LoginsDuringAnOutageAreWrittenWhenTheServerIsBack)
{
    TClientService service(Log);
    service.ServerSocket()->SetPort(0);
    ASSERT_TRUE(service.ServerSocket()->SetActive(true));
    TLogClient client(service.ServerSocket()->Port());
    client.Announce(1);
    ASSERT_TRUE(Log.Flush());
    std::string error;
    ASSERT_TRUE(sqlserver::Instance::setRunning(Instance.config(), false, error)) << error;
    for (int n = 2; n <= 10; ++n)
        client.Announce(n);
    EXPECT_TRUE(client.AskCredentials());
    QTest::qWait(1000);
    EXPECT_GT(Log.Writer().Pending(), 0);
    ASSERT_TRUE(sqlserver::Instance::setRunning(Instance.config(), true, error)) << error;
    ASSERT_TRUE(Log.Flush(15000));
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where MashineIP = '127.0.0.1'").recordCount(), 10u);
    client.Socket.disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Rows("select KeyID from T_ClientLog where Closed=0").recordCount() == 0; }, Wait));
}

namespace {

// A local connection that tells each time the writer tries to open it.
class TWatchedSession : public sqlserver::Session
{
public:
    explicit TWatchedSession(std::function<void()> opening) : FOpening(std::move(opening)) {}
    bool open(const std::string& connectionString) override
    {
        FOpening();
        return Session::open(connectionString);
    }

private:
    std::function<void()> FOpening;
};

} // namespace

TEST_F(LogFixture, ANewConnectionStringEndsTheWaitOfAFailingWriter)
{
    std::mutex mutex;
    std::condition_variable opened;
    int opens = 0;
    TLoginLogWriter writer([&]() -> std::unique_ptr<sqlserver::Connection> {
        return std::make_unique<TWatchedSession>([&] {
            std::lock_guard lock(mutex);
            ++opens;
            opened.notify_all();
        });
    });
    // Once failing, the writer would wait longer than any test runs before it tried again.
    writer.SetRetryWaits(std::chrono::hours(1), std::chrono::hours(1));
    const std::string good = sqlserver::test::TempInstance::connectionString("VEVOREraVudo");
    writer.SetConnectionString(QString::fromStdString(
        sqlserver::test::TempInstance::connectionString("VEVOREraVudo", "wrong password")));
    ASSERT_TRUE(writer.Enqueue(QStringLiteral("insert into T_ClientLog (KeyID, MashineIP, Closed) values "
                                              "(9100, 'waiting', 1)")));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(60), [&] { return opens >= 1; }));
    }
    writer.SetConnectionString(QString::fromStdString(good));
    ASSERT_TRUE(writer.WaitWritten(60000));
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where MashineIP = 'waiting'").recordCount(), 1u);
}

// The log keeps its newest rows up to its bound, and closed rows for the days it keeps them; a flood of
// announcements cannot grow it without end.
TEST_F(LogFixture, TheLogStaysWithinItsBound)
{
    Exec("insert into T_ClientLog (KeyID, MashineIP, LoginTime, Closed) values "
         "(1, 'old-closed', dateadd(day, -40, getdate()), 1), (2, 'old-open', dateadd(day, -40, getdate()), "
         "0), "
         "(3, 'recent', dateadd(day, -5, getdate()), 1)");
    Log.SetRetention(30, 30);
    for (int i = 0; i < 100; ++i)
        Log.RecordLogin(QStringLiteral("10.0.0.9"), QString(), 5000 + i, AnnouncementInfo({}, {}, {}));
    ASSERT_TRUE(Log.Flush());
    auto rows = Rows("select count(*) as N, min(KeyID) as Low, max(KeyID) as High from T_ClientLog");
    EXPECT_EQ(rows.field("N").toInt(), 30);
    EXPECT_EQ(rows.field("Low").toInt(), 74);
    EXPECT_EQ(rows.field("High").toInt(), 103);

    // By age: closed rows older than the days kept go, open ones stay however old.
    Exec("delete from T_ClientLog\r\ninsert into T_ClientLog (KeyID, MashineIP, LoginTime, Closed) values "
         "(1, 'old-closed', dateadd(day, -40, getdate()), 1), (2, 'old-open', dateadd(day, -40, getdate()), "
         "0), "
         "(3, 'recent', dateadd(day, -5, getdate()), 2)");
    Log.SetRetention(0, 30);
    Log.RecordLogin(QStringLiteral("10.0.0.9"), QString(), 6000, AnnouncementInfo({}, {}, {}));
    ASSERT_TRUE(Log.Flush());
    rows = Rows("select MashineIP from T_ClientLog order by KeyID");
    QStringList kept;
    for (rows.first(); !rows.eof(); rows.next())
        kept << QString::fromStdString(rows.field("MashineIP").toString());
    EXPECT_EQ(kept, QStringList(
                        {QStringLiteral("old-open"), QStringLiteral("recent"), QStringLiteral("10.0.0.9")}));
}
