// The client service against peers that are broken or hostile, and against bursts of clients.
#include "FakeLoginLogStore.h"
#include "ScriptedDialogs.h"
#include "client/ClientService.h"
#include "client/ServerSocket.h"
#include "client/SocketInfo.h"

#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace SocketMessage;

namespace {

constexpr int Wait = 10000;

struct LimitsFixture : testing::Test
{
    TScriptedDialogs Dialogs;
    TFakeLoginLogStore Store;
    TClientService Service{Store};

    void Start(TServiceLimits limits = {})
    {
        limits.PauseMs = 50;
        Service.SetLimits(limits);
        Service.ServerSocket()->SetPort(0);
        ASSERT_TRUE(Service.ServerSocket()->SetActive(true));
    }
    std::unique_ptr<QTcpSocket> Connect()
    {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, Service.ServerSocket()->Port());
        EXPECT_TRUE(client->waitForConnected(Wait));
        return client;
    }
    static QByteArray Fields(int count, const QByteArray& kind)
    {
        QByteArray text = kind + Separator;
        for (int i = 1; i < count; ++i)
            text += (i == 4 ? QByteArray("db") : "f" + QByteArray::number(i)) + Separator;
        return text;
    }
    // The replies the client has got so far, waiting until there are count of them.
    static int Replies(QTcpSocket* client, QByteArray& got, int count)
    {
        (void)QTest::qWaitFor(
            [&] {
                got += client->readAll();
                return got.count(Separator) >= count * FieldCount;
            },
            Wait);
        return int(got.count(Separator) / FieldCount);
    }
};

} // namespace

TEST_F(LimitsFixture, MalformedMessagesLeaveTheConnectionInStep)
{
    Start();
    auto client = Connect();
    QByteArray got;
    // Eight fields (the last without its separator): answered, and the user is told it was not right.
    Dialogs.Expect(TDialogKind::Info);
    client->write(Fields(8, "1").chopped(2));
    ASSERT_EQ(Replies(client.get(), got, 1), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialogs.Shown.isEmpty(); }, Wait));
    EXPECT_EQ(Dialogs.Shown.last().Text, MalformedText);
    // Ten fields: the tenth is ignored; answered without a word.
    client->write(Fields(10, "1"));
    ASSERT_EQ(Replies(client.get(), got, 2), 2);
    QTest::qWait(100);
    // And the next well-formed messages on the same connection are served.
    client->write(Fields(9, "2") + Fields(9, "1"));
    ASSERT_EQ(Replies(client.get(), got, 3), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Store.Rows.size() == 1; }, Wait));
    EXPECT_EQ(Store.Rows[0].Info.AccName, QStringLiteral("f5"));
    EXPECT_EQ(Dialogs.Shown.size(), 1);
}

TEST_F(LimitsFixture, ClientThatNeverReadsIsClosed)
{
    TServiceLimits limits;
    limits.MaxUnsent = 256 * 1024;
    Start(limits);
    auto client = Connect();
    // Each request asks for its 60 KB of echoed fields back; nobody reads them.
    client->setReadBufferSize(1);
    const QByteArray request = "1" + Separator.repeated(4) + QByteArray(60000, 'e') + Separator.repeated(5);
    for (int i = 0; i < 400 && client->state() == QAbstractSocket::ConnectedState; ++i) {
        client->write(request);
        client->waitForBytesWritten(100);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return Service.ServerSocket()->Connections().isEmpty(); }, Wait));
}

TEST_F(LimitsFixture, SilentConnectionsTimeOutAndOneAddressIsCapped)
{
    TServiceLimits limits;
    limits.IdleTimeout = 1;
    limits.MaxConnectionsPerAddress = 3;
    Start(limits);
    auto talker = Connect();
    talker->write(Fields(9, "1"));
    QByteArray got;
    ASSERT_EQ(Replies(talker.get(), got, 1), 1);
    auto silent = Connect();
    auto garbage = Connect();
    garbage->write("x");     // ends as a "message" at the pause, of no kind a client sends
    auto fourth = Connect(); // one too many from this address
    EXPECT_TRUE(QTest::qWaitFor([&] { return fourth->state() == QAbstractSocket::UnconnectedState; }, Wait));
    EXPECT_EQ(Service.ServerSocket()->Connections().size(), 3);
    // The silent ones go after the time-out, a byte of garbage is no word; the client that spoke stays,
    // however quiet it is now.
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent->state() == QAbstractSocket::UnconnectedState; }, Wait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return garbage->state() == QAbstractSocket::UnconnectedState; }, Wait));
    QTest::qWait(200);
    EXPECT_EQ(talker->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(Service.ServerSocket()->Connections().size(), 1);
}

TEST_F(LimitsFixture, BurstOfTwoHundredIsAllAnswered)
{
    TServiceLimits limits;
    limits.MaxConnectionsPerAddress = 0;
    Start(limits);
    std::vector<std::unique_ptr<QTcpSocket>> clients(200);
    for (auto& client : clients) {
        client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, Service.ServerSocket()->Port());
    }
    std::vector<QByteArray> got(clients.size());
    for (auto& client : clients)
        QObject::connect(client.get(), &QTcpSocket::connected,
                         [c = client.get()] { c->write(Fields(9, "1")); });
    const bool all = QTest::qWaitFor(
        [&] {
            int answered = 0;
            for (size_t i = 0; i < clients.size(); ++i) {
                got[i] += clients[i]->readAll();
                answered += got[i].count(Separator) >= FieldCount;
            }
            return answered == int(clients.size());
        },
        Wait);
    EXPECT_TRUE(all);
    EXPECT_EQ(Service.ServerSocket()->Connections().size(), 200);
}

TEST_F(LimitsFixture, LargeJunkAfterAWholeMessageIsJudgedAfterIt)
{
    Start();
    auto client = Connect();
    Dialogs.Expect(TDialogKind::Info); // the junk is told once
    client->write(Fields(9, "2") + QByteArray(TMessageBuffer::MaxMessage + 100, 'j'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, Wait));
    EXPECT_EQ(Store.Rows.size(), 1); // the announcement before the junk is recorded
    QTest::qWait(20);
}
