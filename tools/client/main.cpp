// A client of the server's protocol, for tests, benchmarks and administrators.
//
//   ruvir-client [--host H] [--port P] request [--db CODE] [--acc NAME] [--user NAME]
//   ruvir-client [--host H] [--port P] announce --db CODE --acc NAME --user NAME [--hold SECONDS]
//   ruvir-client [--host H] [--port P] load --connections N --messages M [--kind 1|2]
//
// request sends a kind-1 message and prints the reply's fields; announce sends a kind-2 message and keeps
// the connection open for --hold seconds (the server closes the login when it ends); load opens N
// connections that each send M messages (kind 1 waits for every reply) and prints the rate.
#include "client/MessageBuffer.h"
#include "client/SocketInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

using namespace SocketMessage;

namespace {

constexpr int TimeoutMs = 10000;

bool Fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return false;
}

bool ConnectTo(QTcpSocket& socket, const QString& host, quint16 port)
{
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(TimeoutMs))
        return Fail(QStringLiteral("Cannot connect to %1:%2: %3")
                        .arg(host, QString::number(port), socket.errorString()));
    return true;
}

// Reads until one whole message has arrived.
bool ReadMessage(QTcpSocket& socket, QByteArray& message)
{
    while (message.count(Separator) < FieldCount) {
        if (!socket.waitForReadyRead(TimeoutMs))
            return Fail(QStringLiteral("No reply from the server: %1").arg(socket.errorString()));
        message += socket.readAll();
    }
    return true;
}

void PrintRecord(const TSocketInfo& info)
{
    std::printf(
        "Kind=%d\nInt2=%d\nInt3=%d\nPassword=%s\nDBName=%s\nAccName=%s\nLoginUser=%s\nText8=%s\nText9=%s\n",
        info.Kind, info.Int2, info.Int3, qPrintable(info.Password), qPrintable(info.DBName),
        qPrintable(info.AccName), qPrintable(info.LoginUser), qPrintable(info.Text8), qPrintable(info.Text9));
}

TSocketInfo RecordFrom(const QCommandLineParser& args, int kind)
{
    TSocketInfo info;
    info.Kind = kind;
    info.DBName = args.value(QStringLiteral("db"));
    info.AccName = args.value(QStringLiteral("acc"));
    info.LoginUser = args.value(QStringLiteral("user"));
    return info;
}

bool Request(const QCommandLineParser& args, const QString& host, quint16 port)
{
    QTcpSocket socket;
    if (!ConnectTo(socket, host, port))
        return false;
    socket.write(Encode(RecordFrom(args, 1)));
    QByteArray reply;
    if (!ReadMessage(socket, reply))
        return false;
    TSocketInfo info;
    if (!Decode(info, reply))
        return Fail(QStringLiteral("The reply is not a message of nine fields."));
    PrintRecord(info);
    return true;
}

bool Announce(const QCommandLineParser& args, const QString& host, quint16 port)
{
    QTcpSocket socket;
    if (!ConnectTo(socket, host, port))
        return false;
    socket.write(Encode(RecordFrom(args, 2)));
    if (!socket.waitForBytesWritten(TimeoutMs))
        return Fail(QStringLiteral("Could not send: %1").arg(socket.errorString()));
    const int hold = args.value(QStringLiteral("hold")).toInt();
    if (hold > 0) {
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < hold * 1000LL && socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForReadyRead(100);
    }
    socket.disconnectFromHost();
    std::printf("announced\n");
    return true;
}

// N connections, each sending M messages; kind 1 sends the next one when the reply has come.
bool Load(const QCommandLineParser& args, const QString& host, quint16 port)
{
    const int connections = qMax(1, args.value(QStringLiteral("connections")).toInt());
    const int messages = qMax(1, args.value(QStringLiteral("messages")).toInt());
    const int kind = args.value(QStringLiteral("kind")).toInt() == 2 ? 2 : 1;
    const QByteArray request = Encode(RecordFrom(args, kind));

    struct TClient
    {
        QTcpSocket Socket;
        TMessageBuffer Replies;
        int Sent = 0;
        int Answered = 0;
    };
    std::vector<std::unique_ptr<TClient>> clients;
    int done = 0;
    QElapsedTimer clock;
    QEventLoop loop;
    for (int i = 0; i < connections; ++i) {
        auto client = std::make_unique<TClient>();
        TClient* c = client.get();
        QObject::connect(&c->Socket, &QTcpSocket::connected, [&, c] {
            if (kind == 2) {
                for (; c->Sent < messages; ++c->Sent)
                    c->Socket.write(request);
                if (++done == connections)
                    loop.quit();
            } else {
                c->Socket.write(request);
                ++c->Sent;
            }
        });
        QObject::connect(&c->Socket, &QTcpSocket::readyRead, [&, c] {
            c->Answered += int(c->Replies.Append(c->Socket.readAll()).size());
            if (c->Answered >= messages) {
                if (++done == connections)
                    loop.quit();
            } else if (c->Sent < messages) {
                c->Socket.write(request);
                ++c->Sent;
            }
        });
        clients.push_back(std::move(client));
    }
    clock.start();
    for (auto& c : clients)
        c->Socket.connectToHost(host, port);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    for (auto& c : clients)
        c->Socket.waitForBytesWritten(TimeoutMs);
    const double seconds = clock.nsecsElapsed() / 1e9;
    // Only what the server took counts: replies that came for requests; for announcements, those of
    // connections that wrote all they sent and were not cut off.
    long accepted = 0;
    for (const auto& c : clients)
        accepted +=
            kind == 1
                ? c->Answered
                : (c->Socket.state() == QAbstractSocket::ConnectedState && !c->Socket.bytesToWrite() ? c->Sent
                                                                                                     : 0);
    std::printf("connections=%d messages=%ld accepted=%ld seconds=%.3f rate=%.0f/s completed=%d\n",
                connections, long(connections) * messages, accepted, seconds, accepted / seconds, done);
    return done == connections && accepted == long(connections) * messages;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Talks to the server's client service."));
    args.addHelpOption();
    args.addPositionalArgument(QStringLiteral("command"), QStringLiteral("request, announce or load"));
    args.addOptions({
        {QStringLiteral("host"), QStringLiteral("Server address."), QStringLiteral("host"),
         QStringLiteral("127.0.0.1")},
        {QStringLiteral("port"), QStringLiteral("Server port."), QStringLiteral("port"),
         QStringLiteral("7813")},
        {QStringLiteral("db"), QStringLiteral("Account set code."), QStringLiteral("code")},
        {QStringLiteral("acc"), QStringLiteral("Account set name."), QStringLiteral("name")},
        {QStringLiteral("user"), QStringLiteral("Operator."), QStringLiteral("name")},
        {QStringLiteral("hold"), QStringLiteral("Seconds to stay connected."), QStringLiteral("seconds"),
         QStringLiteral("0")},
        {QStringLiteral("connections"), QStringLiteral("Connections (load)."), QStringLiteral("n"),
         QStringLiteral("10")},
        {QStringLiteral("messages"), QStringLiteral("Messages per connection (load)."), QStringLiteral("m"),
         QStringLiteral("100")},
        {QStringLiteral("kind"), QStringLiteral("Message kind (load)."), QStringLiteral("kind"),
         QStringLiteral("1")},
    });
    args.process(app);
    const QString host = args.value(QStringLiteral("host"));
    bool portOk = false;
    const int port = args.value(QStringLiteral("port")).toInt(&portOk);
    if (!portOk || port <= 0 || port > 65535) {
        std::fprintf(stderr, "The port must be a number from 1 to 65535.\n");
        return 2;
    }
    const QString command = args.positionalArguments().value(0);
    bool ok = false;
    if (command == QLatin1String("request"))
        ok = Request(args, host, quint16(port));
    else if (command == QLatin1String("announce"))
        ok = Announce(args, host, quint16(port));
    else if (command == QLatin1String("load"))
        ok = Load(args, host, quint16(port));
    else {
        std::fprintf(stderr, "Say what to do: request, announce or load (see --help).\n");
        return 2;
    }
    return ok ? 0 : 1;
}
