#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
const QByteArray BringForwardMessage = QByteArrayLiteral("2050\n");
constexpr int ConnectTimeoutMs = 2000;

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

QString TSingleInstance::ServerName()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/RUVIRServer");
}

bool TSingleInstance::Start()
{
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
