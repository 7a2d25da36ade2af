// The client service against a flood: announcements beyond a peer's rate, more connections than it
// keeps, clients that ask for the credentials and stay without a login.
#include "FakeLoginLogStore.h"
#include "ScriptedDialogs.h"
#include "client/ClientService.h"
#include "client/ServerSocket.h"
#include "client/SocketInfo.h"

#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace SocketMessage;

namespace {

constexpr int Wait = 10000;

QByteArray Message(const QByteArray& kind)
{
    QByteArray text = kind + Separator;
    for (int i = 1; i < FieldCount; ++i)
        text += (i == 4 ? QByteArray("001") : "f" + QByteArray::number(i)) + Separator;
    return text;
}

struct FloodFixture : testing::Test
{
    TScriptedDialogs Dialogs;
    TFakeLoginLogStore Store;
    TClientService Service{Store};

    void Start(TServiceLimits limits)
    {
        limits.PauseMs = 50;
        Service.SetLimits(limits);
        Service.ServerSocket()->SetPort(0);
        ASSERT_TRUE(Service.ServerSocket()->SetActive(true));
    }
    std::unique_ptr<QTcpSocket> Connect(const char* from = "127.0.0.1")
    {
        auto client = std::make_unique<QTcpSocket>();
        client->bind(QHostAddress(QString::fromLatin1(from)));
        client->connectToHost(QHostAddress::LocalHost, Service.ServerSocket()->Port());
        EXPECT_TRUE(client->waitForConnected(Wait));
        // The service has taken it once it answers.
        client->write(Message("1"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->bytesAvailable() > 0; }, Wait));
        client->readAll();
        return client;
    }
    // Sends and waits until the service has served everything sent before (a request is answered after
    // the announcements that came first).
    static void SendAndSettle(QTcpSocket* client, const QByteArray& bytes)
    {
        client->write(bytes + Message("1"));
        QByteArray got;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                got += client->readAll();
                return got.count(Separator) >= FieldCount;
            },
            Wait));
    }
    int RowsFrom(const QString& address) const
    {
        return int(
            std::count_if(Store.Rows.begin(), Store.Rows.end(),
                          [&](const TFakeLoginLogStore::TRow& row) { return row.Address == address; }));
    }
    static bool Closed(QTcpSocket* client)
    {
        return QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, Wait);
    }
};

} // namespace

TEST_F(FloodFixture, AnnouncementsBeyondAPeersRateAreNotRecorded)
{
    TServiceLimits limits;
    limits.AnnouncementsPerMinute = 20;
    Start(limits);
    auto flood = Connect();
    auto second = Connect(); // the same address: one allowance for both
    SendAndSettle(flood.get(), Message("2").repeated(3000));
    SendAndSettle(second.get(), Message("2").repeated(100));
    // The burst and what the rate gave back while the flood was read, never thousands.
    EXPECT_GE(RowsFrom(QStringLiteral("127.0.0.1")), 20);
    EXPECT_LE(RowsFrom(QStringLiteral("127.0.0.1")), 25);
    // Another machine announces as usual, and the flooding one is still answered.
    auto other = Connect("127.0.0.2");
    SendAndSettle(other.get(), Message("2"));
    EXPECT_EQ(RowsFrom(QStringLiteral("127.0.0.2")), 1);
    EXPECT_EQ(flood->state(), QAbstractSocket::ConnectedState);
}

TEST_F(FloodFixture, AFullServiceMakesWayForANewClientButNotAtALoggedInOnesCost)
{
    TServiceLimits limits;
    limits.MaxConnections = 3;
    limits.MaxConnectionsPerAddress = 0;
    Start(limits);
    auto loggedIn = Connect();
    SendAndSettle(loggedIn.get(), Message("2"));
    auto asked = Connect("127.0.0.2"); // heard from before the next one
    auto later = Connect("127.0.0.3");
    // Full: the newcomer takes the place of the client silent longest without a login.
    auto newcomer = Connect("127.0.0.4");
    EXPECT_TRUE(Closed(asked.get()));
    EXPECT_EQ(later->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(loggedIn->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(Service.ServerSocket()->Connections().size(), 3);
    // With every place held by a logged-in client, a newcomer is turned away.
    SendAndSettle(later.get(), Message("2"));
    SendAndSettle(newcomer.get(), Message("2"));
    auto refused = std::make_unique<QTcpSocket>();
    refused->connectToHost(QHostAddress::LocalHost, Service.ServerSocket()->Port());
    EXPECT_TRUE(Closed(refused.get()));
    EXPECT_EQ(Service.ServerSocket()->Connections().size(), 3);
    EXPECT_EQ(Store.Rows.size(), 3);
}

TEST_F(FloodFixture, AClientThatAskedAndAnnouncedNothingIsClosedWhenSilent)
{
    TServiceLimits limits;
    limits.RequestIdleTimeout = 1;
    Start(limits);
    auto asked = Connect();
    auto loggedIn = Connect();
    SendAndSettle(loggedIn.get(), Message("2"));
    EXPECT_TRUE(Closed(asked.get()));
    QTest::qWait(1200);
    EXPECT_EQ(loggedIn->state(), QAbstractSocket::ConnectedState);
}

TEST_F(FloodFixture, AnAddressHoldingEveryPlaceWithLoginsGivesOneUp)
{
    TServiceLimits limits;
    limits.MaxConnections = TClientService::ManyForOneMachine;
    limits.MaxConnectionsPerAddress = 0;
    Start(limits);
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < TClientService::ManyForOneMachine; ++i) {
        held.push_back(Connect("127.0.0.5"));
        SendAndSettle(held.back().get(), Message("2"));
    }
    auto newcomer = Connect("127.0.0.6");
    EXPECT_TRUE(Closed(held.front().get())); // the one silent longest
    EXPECT_EQ(newcomer->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(Service.ServerSocket()->Connections().size(), TClientService::ManyForOneMachine);
}
