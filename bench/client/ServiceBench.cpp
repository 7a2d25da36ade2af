#include "ServiceBench.h"

#include "client/ServerSocket.h"
#include "common/AppPaths.h"
#include "shell/ProfileFile.h"
#include "shell/Settings.h"
#include "shell/ui/SrvMain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {
const QString BenchPassword = QStringLiteral("bench");

// A run that fails ends through exit(), past every destructor: the instance's directory goes then.
std::string LeftoverRoot;
void RemoveLeftover()
{
    std::error_code ec;
    if (!LeftoverRoot.empty())
        std::filesystem::remove_all(LeftoverRoot, ec);
}
} // namespace

int TBenchDialogs::Note(const QString& text, const QString& caption, int answer)
{
    ++Shown;
    std::fprintf(stderr, "[dialog] %s: %s\n", qPrintable(caption), qPrintable(text));
    return answer;
}

int TBenchDialogs::MsgInfo(const QString& text, const QString& caption)
{
    return Note(text, caption, mrOk);
}

int TBenchDialogs::MsgError(const QString& text, const QString& caption)
{
    return Note(text, caption, mrOk);
}

int TBenchDialogs::MsgYesNo(const QString& text, const QString& caption)
{
    return Note(text, caption, mrNo);
}

int TBenchDialogs::MsgYesNoCancel(const QString& text, const QString& caption)
{
    return Note(text, caption, mrCancel);
}

QString TBenchDialogs::InputText(const QString& caption, const QString& prompt, const QString&, int)
{
    Note(prompt, caption, mrCancel);
    return {};
}

bool TBenchDialogs::InputPassword(const QString& caption, const QString& prompt, QString& password)
{
    Note(prompt, caption, mrCancel);
    password.clear();
    return false;
}

TServiceUnderTest::TServiceUnderTest(const QStringList& extraCopies, bool withWindow)
{
    LeftoverRoot = FInstance.root;
    static const bool registered = std::atexit(RemoveLeftover) == 0;
    (void)registered;
    check(FProgramDir.isValid(), "create a temporary program directory");
    SetAppDirOverride(FProgramDir.path());
    // Only loopback clients may connect to the service while it is measured.
    TProfileFile(Settings::ServerSettingsPath())
        .WriteString(QStringLiteral("ServerInfo"), QStringLiteral("AllowedClients"),
                     QStringLiteral("127.0.0.1"));

    FServer = std::make_unique<TServerContext>();
    TLinkData& link = FServer->Link;
    check(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), BenchPassword),
          "connect to master");
    // Restored from a copy beside the instance, so that the instance may live on another file system
    // than the build (TMPDIR) without the restore copying across file systems.
    const QString backup = QString::fromStdString(FInstance.root) + QStringLiteral("/VEVOREraVudo.mdk");
    check(QFile::copy(QStringLiteral(RUVIR_BIN_DIR "/VEVOREraVudo.mdk"), backup),
          "copy the catalogue backup");
    for (const QString& name : QStringList{QStringLiteral("VEVOREraVudo")} + extraCopies)
        check(link.RestoreDatabase(backup, name), "restore " + name.toStdString() + " from " +
                                                      backup.toStdString() + ": " +
                                                      link.AccListDB().lastError());
    check(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("VEVOREraVudo"), BenchPassword),
          "connect to the catalogue");
    check(FServer->Log.EnsureTable(), "the login log table");

    if (withWindow) {
        FWindow = std::make_unique<TSrvMainForm>(FServer->Shell);
        FWindow->show();
    }
    QObject::connect(&Socket(), &TServerSocket::ClientConnect, [this] { ++Accepted; });
    FPort = FreeLoopbackPort();
    FServer->Shell.SetPort(FPort);
    FServer->Shell.SetServerActive(true);
    check(FServer->Shell.Active(), "start the service: " + Socket().ErrorString().toStdString());
}

TServiceUnderTest::~TServiceUnderTest()
{
    FServer->Shell.ServerSocket().SetActive(false);
    FWindow.reset();
    FServer.reset();
    SetAppDirOverride(QString());
    LeftoverRoot.clear(); // the instance removes itself
}

long long TServiceUnderTest::Scalar(const std::string& sql)
{
    sqlserver::Recordset rows;
    sqlserver::Connection& db = FServer->Link.AccListDB();
    check(db.openQuery(sql, rows) && !rows.eof(), sql + ": " + db.lastError());
    return std::stoll(rows.field(size_t(0)).toString());
}

quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    check(probe.listen(QHostAddress::LocalHost, 0), "find a free port");
    return probe.serverPort();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

TLoadClients::TLoadClients()
{
    FContext = new QObject;
    FContext->moveToThread(&FThread);
    FThread.start();
}

TLoadClients::~TLoadClients()
{
    QMetaObject::invokeMethod(
        FContext,
        [this] {
            for (auto& client : FClients) {
                client->Socket->disconnect(FContext);
                client->Socket->abort();
                delete client->Socket;
            }
            FClients.clear();
            delete FPacer;
            FPacer = nullptr;
        },
        Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
    delete FContext;
}

void TLoadClients::Post(std::function<void()> work)
{
    QMetaObject::invokeMethod(FContext, std::move(work), Qt::QueuedConnection);
}

void TLoadClients::Open(quint16 port, int count, std::function<int()> accepted, int maxUnaccepted,
                        const QByteArray& onConnect)
{
    Done = false;
    Post([this, port, count, accepted, maxUnaccepted, onConnect] {
        FPort = port;
        FTarget = count;
        FAccepted = accepted;
        FMaxUnaccepted = maxUnaccepted;
        FOnConnect = onConnect;
        FPacer = new QTimer(FContext);
        FPacer->setInterval(1);
        QObject::connect(FPacer, &QTimer::timeout, FContext, [this] {
            while (int(FClients.size()) < FTarget && int(FClients.size()) - FAccepted() < FMaxUnaccepted)
                AddClient();
            if (int(FClients.size()) >= FTarget) {
                FPacer->stop();
                FPacer->deleteLater();
                FPacer = nullptr;
            }
        });
        FPacer->start();
    });
}

void TLoadClients::AddClient()
{
    FClients.push_back(std::make_unique<TClient>());
    TClient* client = FClients.back().get();
    client->Socket = new QTcpSocket(FContext);
    QTcpSocket* socket = client->Socket;
    QObject::connect(socket, &QTcpSocket::connected, FContext, [this, socket] {
        if (!FOnConnect.isEmpty())
            socket->write(FOnConnect);
        ++Connected;
    });
    QObject::connect(socket, &QTcpSocket::readyRead, FContext, [this, client] { ClientRead(*client); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, FContext,
                     [this](QAbstractSocket::SocketError error) {
                         if (error != QAbstractSocket::RemoteHostClosedError)
                             ++Errors;
                     });
    QObject::connect(socket, &QTcpSocket::disconnected, FContext, [this] {
        if (++FClosed == int(FClients.size()))
            Done = true;
    });
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), FPort);
}

void TLoadClients::ClientRead(TClient& client)
{
    const QList<QByteArray> replies = client.Buffer.Append(client.Socket->readAll());
    if (!replies.isEmpty()) {
        std::lock_guard lock(FLastReplyLock);
        FLastReply = replies.last();
    }
    if (!FRoundTrips)
        return;
    for (qsizetype i = 0; i < replies.size(); ++i) {
        if (client.Sent < FPerClient) {
            client.Socket->write(FMessage);
            ++client.Sent;
        }
        if (++Replies == FExpected) {
            LastReplyNs = NowNs();
            FRoundTrips = false;
            Done = true;
        }
    }
}

QByteArray TLoadClients::LastReply() const
{
    std::lock_guard lock(FLastReplyLock);
    return FLastReply;
}

void TLoadClients::RoundTrips(const QByteArray& message, int perClient)
{
    Done = false;
    Post([this, message, perClient] {
        FMessage = message;
        FPerClient = perClient;
        FExpected = Replies + (long long)(FClients.size()) * perClient;
        FRoundTrips = true;
        FirstSentNs = NowNs();
        for (auto& client : FClients) {
            client->Sent = 1;
            client->Socket->write(FMessage);
        }
    });
}

void TLoadClients::Blast(const QByteArray& message, int perClient)
{
    Done = false;
    Post([this, message, perClient] {
        FirstSentNs = NowNs();
        for (int i = 0; i < perClient; ++i)
            for (auto& client : FClients)
                client->Socket->write(message);
        for (auto& client : FClients)
            client->Socket->flush();
        Done = true;
    });
}

void TLoadClients::CloseAll()
{
    Done = false;
    Post([this] {
        FClosed = 0;
        for (auto& client : FClients)
            client->Socket->disconnectFromHost();
    });
}
