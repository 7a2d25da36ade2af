#include "SingleInstance.h"

#include "common/AppPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray BringForwardMessage = QByteArrayLiteral("2050\n");
constexpr int ConnectTimeoutMs = 2000;
// How long a copy that lost the lock waits for the winner to listen.
constexpr int StartingCopyWaitMs = 10000;

qint64 ReadPid(int fd)
{
    char text[32] = {};
    const ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
    return size > 0 ? QByteArray(text, int(size)).trimmed().toLongLong() : 0;
}

void WritePid(int fd)
{
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
        const ssize_t written = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
}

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

QString TSingleInstance::PrivateDir(QString* error)
{
    const QString state = GetAppSubDir(QString());
    const QString dir = state + QStringLiteral("run");
    const QByteArray native = QFile::encodeName(dir);
    const auto fail = [&](const QString& why) {
        if (error)
            *error =
                QStringLiteral("The folder %1 for the lock of the running copy %2; check the state folder "
                               "%3 and its owner.")
                    .arg(dir, why, state);
        return QString();
    };
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(
            QStringLiteral("cannot be created (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return fail(QStringLiteral("is not a folder"));
    if (info.st_uid != ::geteuid())
        return fail(QStringLiteral("belongs to another user"));
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return fail(QStringLiteral("cannot be closed to other users"));
    return dir + u'/';
}

QString TSingleInstance::ServerName()
{
    return PrivateDir() + QStringLiteral("RUVIRServer");
}

bool TSingleInstance::Start()
{
    // Two copies started at the same moment would both find nobody listening: the lock decides which
    // one runs, before either listens. The loser tells the winner, once it listens, to come forward.
    const QString dir = PrivateDir(&FError);
    if (dir.isEmpty())
        return false;
    FLock = ::open(QFile::encodeName(dir + QStringLiteral("RUVIRServer.lock")).constData(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FLock < 0) {
        FError = QStringLiteral("The lock of the running copy in %1 cannot be opened: %2.")
                     .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(FLock, LOCK_EX | LOCK_NB) != 0) {
        FRunningPid = ReadPid(FLock);
        ::close(FLock);
        FLock = -1;
        QElapsedTimer waited;
        waited.start();
        while (!TellRunningCopy() && waited.elapsed() < StartingCopyWaitMs)
            QThread::msleep(100);
        return false;
    }
    WritePid(FLock);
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
