#include "client/ClientService.h"
#include "FakeLoginLogStore.h"
#include "ScriptedDialogs.h"
#include "client/ServerSocket.h"
#include "client/SocketInfo.h"
#include "common/GbkCodec.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace SocketMessage;

namespace {

constexpr int Wait = 5000;

struct ServiceFixture : testing::Test
{
    TScriptedDialogs Dialogs;
    TFakeLoginLogStore Store;
    TClientService Service{Store};
    std::vector<std::unique_ptr<QTcpSocket>> Clients;

    ServiceFixture()
    {
        Service.ServerSocket()->SetPort(0);
        EXPECT_TRUE(Service.ServerSocket()->SetActive(true));
    }

    QTcpSocket* Connect()
    {
        Clients.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket* client = Clients.back().get();
        const auto before = Service.ServerSocket()->Connections().size();
        client->connectToHost(QHostAddress::LocalHost, Service.ServerSocket()->Port());
        EXPECT_TRUE(client->waitForConnected(Wait));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return Service.ServerSocket()->Connections().size() == before + 1 && Store.CountsSettled();
            },
            Wait));
        return client;
    }

    static QByteArray Announcement(const QString& db, const QString& acc, const QString& user)
    {
        return Encode(AnnouncementInfo(db, acc, user));
    }

    void Announce(QTcpSocket* client, const QString& db = QStringLiteral("001"))
    {
        const auto rows = Store.Rows.size();
        client->write(Announcement(db, QStringLiteral("示例公司"), QStringLiteral("系统管理员")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Store.Rows.size() == rows + 1; }, Wait));
        QTest::qWait(5); // the machines are counted once the pass that brought the login ends
    }

    // Waits for one whole reply on the client.
    static QByteArray Reply(QTcpSocket* client)
    {
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                got += client->readAll();
                return got.count(Separator) >= FieldCount;
            },
            Wait);
        return got;
    }
};

} // namespace

TEST_F(ServiceFixture, CredentialRequestIsAnsweredWithThePasswordAndEchoes)
{
    QTcpSocket* client = Connect();
    client->write(QByteArray("1") + Separator + "7" + Separator + "7" + Separator + "x" + Separator + "db" +
                  Separator + Gbk::Encode(QStringLiteral("账套")) + Separator + "" + Separator + "t8" +
                  Separator + "null" + Separator);
    TSocketInfo reply;
    ASSERT_TRUE(Decode(reply, Reply(client)));
    EXPECT_EQ(reply.Kind, 1);
    EXPECT_EQ(reply.Int2, 1);
    EXPECT_EQ(reply.Int3, 0);
    EXPECT_EQ(reply.Password, QStringLiteral("sa-pass"));
    EXPECT_EQ(reply.DBName, QStringLiteral("db"));
    EXPECT_EQ(reply.AccName, QStringLiteral("账套"));
    EXPECT_TRUE(reply.LoginUser.isEmpty());
    EXPECT_EQ(reply.Text8, QStringLiteral("t8"));
    EXPECT_TRUE(Store.Rows.isEmpty());
}

TEST_F(ServiceFixture, OtherKindsGetNoAnswer)
{
    QTcpSocket* client = Connect();
    for (const QByteArray& kind : {QByteArray("3"), QByteArray(""), QByteArray("abc")})
        client->write(kind + Separator.repeated(FieldCount));
    // A credentials request after them is the only thing answered.
    client->write(QByteArray("1") + Separator.repeated(FieldCount));
    const QByteArray reply = Reply(client);
    EXPECT_EQ(reply.count(Separator), FieldCount);
    EXPECT_TRUE(reply.startsWith("1"));
    EXPECT_TRUE(Store.Rows.isEmpty());
}

TEST_F(ServiceFixture, AnnouncementsRecordRowsAndCountMachines)
{
    QTcpSocket* a = Connect();
    QTcpSocket* b = Connect();
    EXPECT_EQ(Service.ActiveCount(), 0); // no machine has open rows yet
    Announce(a);
    Announce(b, QStringLiteral("002"));
    EXPECT_EQ(Service.ActiveCount(), 1); // two connections, one machine
    const auto& row = Store.Rows.first();
    EXPECT_EQ(row.Address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(row.Port, a->localPort());
    EXPECT_EQ(row.Info.AccName, QStringLiteral("示例公司"));
    EXPECT_EQ(row.Info.LoginUser, QStringLiteral("系统管理员"));

    Service.Reconcile();
    EXPECT_EQ(Service.ActiveCount(), 1);

    // Leaving closes exactly that connection's rows.
    a->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Store.Rows[0].Open; }, Wait));
    EXPECT_TRUE(Store.Rows[1].Open);
    EXPECT_EQ(Service.ActiveCount(), 0);
}

TEST_F(ServiceFixture, ConnectAndLeaveLowersTheCount)
{
    QTcpSocket* a = Connect();
    Announce(a);
    QTcpSocket* b = Connect();
    Service.SetActiveCount(2);
    b->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Service.ActiveCount() == 1; }, Wait));
    EXPECT_TRUE(Store.Rows[0].Open);
}

TEST_F(ServiceFixture, ALoginWhileACountIsOnItsWayIsCounted)
{
    // The store's writer is busy: the count asked for when the client connects is made before its login
    // is written and answers only after the login has asked again.
    Store.HoldAnswers = true;
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, Service.ServerSocket()->Port());
    ASSERT_TRUE(client.waitForConnected(Wait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Store.CountRequests == 1; }, Wait));
    client.write(Announcement(QStringLiteral("001"), QStringLiteral("示例公司"), QStringLiteral("u")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Store.Rows.size() == 1; }, Wait));
    QCoreApplication::processEvents(); // the count after the pass that brought the login is asked for
    Store.ReleaseAnswers();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Service.ActiveCount() == 1 && Store.CountsSettled(); }, Wait));
}

TEST_F(ServiceFixture, SplitAndJoinedMessagesAreEachHandledOnce)
{
    QTcpSocket* client = Connect();
    const QByteArray one = Announcement(QStringLiteral("001"), QStringLiteral("甲"), QStringLiteral("u"));
    const QByteArray two = Announcement(QStringLiteral("002"), QStringLiteral("乙"), QStringLiteral("u"));
    client->write(one.left(5));
    client->flush();
    QTest::qWait(50);
    client->write(one.mid(5) + two);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Store.Rows.size() == 2; }, Wait));
    QTest::qWait(50);
    ASSERT_EQ(Store.Rows.size(), 2);
    EXPECT_EQ(Store.Rows[0].Info.DBName, QStringLiteral("001"));
    EXPECT_EQ(Store.Rows[1].Info.AccName, QStringLiteral("乙"));
}

TEST_F(ServiceFixture, DisconnectAllClosesEveryConnection)
{
    QTcpSocket* clients[] = {Connect(), Connect(), Connect()};
    for (QTcpSocket* c : clients)
        Announce(c);
    Service.DisconnectAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Service.ServerSocket()->Connections().isEmpty(); }, Wait));
    for (const auto& row : Store.Rows)
        EXPECT_FALSE(row.Open);
    EXPECT_EQ(Service.ActiveCount(), 0);
}

TEST_F(ServiceFixture, FloodWithoutAMessageIsCut)
{
    QTcpSocket* client = Connect();
    client->write(QByteArray(TMessageBuffer::MaxMessage + 10, 'x'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Service.ServerSocket()->Connections().isEmpty(); }, Wait));
    Dialogs.Expect(TDialogKind::Info); // the unfinished bytes are reported once
    QTest::qWait(20);
}

TEST_F(ServiceFixture, MalformedLeftoversShowOneBoxAtATime)
{
    QTcpSocket* a = Connect();
    QTcpSocket* b = Connect();
    Dialogs.Expect(TDialogKind::Info);
    a->write(QByteArray("2") + Separator + "only two");
    b->write(QByteArray("2") + Separator + "only two");
    QTest::qWait(50);
    a->disconnectFromHost();
    b->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Service.ServerSocket()->Connections().isEmpty(); }, Wait));
    QTest::qWait(20);
    ASSERT_EQ(Dialogs.Shown.size(), 1);
    EXPECT_EQ(Dialogs.Shown[0].Text, QStringLiteral("接收的信息不正确！"));
    EXPECT_EQ(Dialogs.Shown[0].Caption, QStringLiteral("内部错"));
}

TEST_F(ServiceFixture, StoppingDropsConnectionsWithoutTheirDisconnectHandling)
{
    QTcpSocket* a = Connect();
    Announce(a);
    Service.ServerSocket()->SetActive(false);
    EXPECT_TRUE(Service.ServerSocket()->Connections().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->state() == QAbstractSocket::UnconnectedState; }, Wait));
    QTest::qWait(20);
    EXPECT_TRUE(Store.Rows[0].Open); // the caller closes every row itself
}

TEST_F(ServiceFixture, AddressFilterTurnsAwayOthersUnseen)
{
    Service.ServerSocket()->SetAddressFilter([](const QHostAddress&) { return false; });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, Service.ServerSocket()->Port());
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, Wait));
    EXPECT_TRUE(Service.ServerSocket()->Connections().isEmpty());
}
