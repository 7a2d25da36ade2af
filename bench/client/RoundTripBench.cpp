// Kind-1 round trips per second over loopback, 50 connections each sending a request and waiting for the
// reply before the next: our client service (on a restored catalogue, wired as the program wires it)
// against an echo server on the same kind of event loop, a QTcpServer in this process that frames the
// same 9-field messages and answers each with its own bytes. The clients run on a thread of their own.
// Each side runs twice, alternating; the better run of each is compared.
#include "ServiceBench.h"

#include "client/SocketInfo.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

namespace {

constexpr int Connections = 50;
constexpr int WarmUpPerClient = 20;
constexpr int PerClient = 1500;
constexpr int Rounds = 3;
constexpr int TimeoutMs = 20000;

// Answers each whole message with the same bytes.
class TEchoServer
{
public:
    TEchoServer()
    {
        FServer.setListenBacklogSize(5);
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                ++Accepted;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    for (const QByteArray& message : FBuffers[socket].Append(socket->readAll()))
                        socket->write(message);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    FBuffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        check(FServer.listen(QHostAddress::LocalHost, 0), "start the echo server");
    }
    quint16 Port() const { return FServer.serverPort(); }
    std::atomic<int> Accepted{0};

private:
    // Before the server, so that the sockets it deletes at its end still find it.
    QHash<QTcpSocket*, TMessageBuffer> FBuffers;
    QTcpServer FServer;
};

// One timed run of round trips on open connections; round trips per second.
double Measure(TLoadClients& clients, const QByteArray& request, int perClient)
{
    clients.RoundTrips(request, perClient);
    check(WaitFor([&] { return clients.Done.load(); }, TimeoutMs), "round trips finished in time");
    const double seconds = (clients.LastReplyNs - clients.FirstSentNs) / 1e9;
    return double(Connections) * perClient / seconds;
}

void Open(TLoadClients& clients, quint16 port, std::atomic<int>& accepted)
{
    clients.Open(
        port, Connections, [&accepted] { return accepted.load(); }, 4);
    check(WaitFor([&] { return clients.Connected == Connections && accepted == Connections; }, TimeoutMs),
          "open the connections");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);

    TSocketInfo info;
    info.Kind = 1;
    info.DBName = QStringLiteral("001");
    info.AccName = QStringLiteral("财务例子账");
    info.LoginUser = QStringLiteral("系统管理员");
    const QByteArray request = SocketMessage::Encode(info);

    TServiceUnderTest service;
    TEchoServer echo;
    TLoadClients toService;
    TLoadClients toEcho;
    Open(toService, service.Port(), service.Accepted);
    Open(toEcho, echo.Port(), echo.Accepted);

    // A first reply tells that the service answers as it should.
    Measure(toService, request, WarmUpPerClient);
    Measure(toEcho, request, WarmUpPerClient);
    TSocketInfo reply;
    check(SocketMessage::Decode(reply, toService.LastReply()) && reply.Kind == 1 && reply.Int2 == 1 &&
              reply.Password == QStringLiteral("bench") && reply.AccName == info.AccName,
          "the service answers a request with the credentials");
    check(toEcho.LastReply() == request, "the echo server answers with the same bytes");

    double bestOurs = 0;
    double bestEcho = 0;
    for (int round = 1; round <= Rounds; ++round) {
        const double e = Measure(toEcho, request, PerClient);
        const double o = Measure(toService, request, PerClient);
        std::printf("round %d: echo %.0f/s, service %.0f/s\n", round, e, o);
        bestEcho = std::max(bestEcho, e);
        bestOurs = std::max(bestOurs, o);
    }
    check(toService.Errors == 0 && toEcho.Errors == 0, "no socket errors");
    check(service.DialogsShown() == 0, "no message of the service was shown");

    std::printf("kind-1 round trips per second, %d connections x %d requests, loopback\n", Connections,
                PerClient);
    std::printf("  client service : %10.0f /s\n", bestOurs);
    std::printf("  echo server    : %10.0f /s\n", bestEcho);
    std::printf("  ratio service/echo: %.2f (aim >= 0.50)\n", bestOurs / bestEcho);
    return 0;
}
