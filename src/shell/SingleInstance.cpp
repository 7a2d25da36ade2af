#include "SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
const QByteArray BringForwardMessage = QByteArrayLiteral("2050\n");
constexpr int ConnectTimeoutMs = 2000;
// How long a copy that lost the lock waits for the winner to listen.
constexpr int StartingCopyWaitMs = 10000;

bool TellRunningCopy()
{
    QLocalSocket socket;
    socket.connectToServer(TSingleInstance::ServerName());
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    socket.write(BringForwardMessage);
    socket.waitForBytesWritten(ConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}
} // namespace

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance()
{
    if (FLock >= 0)
        ::close(FLock);
}

QString TSingleInstance::ServerName()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/RUVIRServer");
}

bool TSingleInstance::Start()
{
    // Two copies started at the same moment would both find nobody listening: the lock decides which
    // one runs, before either listens. The loser tells the winner, once it listens, to come forward.
    FLock = ::open(QFile::encodeName(ServerName() + QStringLiteral(".lock")).constData(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FLock >= 0 && ::flock(FLock, LOCK_EX | LOCK_NB) != 0) {
        ::close(FLock);
        FLock = -1;
        QElapsedTimer waited;
        waited.start();
        while (!TellRunningCopy() && waited.elapsed() < StartingCopyWaitMs)
            QThread::msleep(100);
        return false;
    }
    if (TellRunningCopy())
        return false;
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(ServerName())) {
        // Nobody answered, so the socket file is a leftover of a copy that did not end cleanly.
        QLocalServer::removeServer(ServerName());
        if (!FServer->listen(ServerName()))
            return true; // run without the guard rather than not at all
    }
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = FServer->nextPendingConnection()) {
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (client->readAll().contains("2050"))
                    emit BringForward();
                client->disconnectFromServer();
            });
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    return true;
}
