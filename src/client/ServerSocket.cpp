#include "ServerSocket.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

#include <sys/resource.h>

namespace {

// Descriptors kept for everything but the client connections: the database, its files, the log writer.
constexpr int ReservedDescriptors = 64;

} // namespace

TServerSocket::TServerSocket(QObject* parent) : QObject(parent), FServer(new QTcpServer(this))
{
    // The kernel caps the backlog at its own maximum (net.core.somaxconn).
    FServer->setListenBacklogSize(65535);
    FServer->setMaxPendingConnections(65535);
    connect(FServer, &QTcpServer::newConnection, this, &TServerSocket::AcceptPending);
}

void TServerSocket::SetPort(int port)
{
    FPort = quint16(port);
}

quint16 TServerSocket::Port() const
{
    return Active() ? FServer->serverPort() : FPort;
}

bool TServerSocket::Active() const
{
    return FServer->isListening();
}

bool TServerSocket::SetActive(bool active)
{
    FError.clear();
    if (active == Active())
        return true;
    if (active) {
        if (!FServer->listen(QHostAddress::AnyIPv4, FPort)) {
            switch (FServer->serverError()) {
            case QAbstractSocket::AddressInUseError:
                FError = QStringLiteral("该端口已被其他程序占用。");
                break;
            case QAbstractSocket::SocketAccessError:
                FError = QStringLiteral("没有使用该端口的权限（1024以下的端口只有系统管理员才能使用）。");
                break;
            default:
                FError = QStringLiteral("系统不允许在该端口上监听（%1）。").arg(FServer->errorString());
            }
            return false;
        }
        return true;
    }
    FServer->close();
    const QList<QTcpSocket*> open = FConnections;
    FConnections.clear();
    for (QTcpSocket* socket : open) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    emit Deactivated();
    return true;
}

void TServerSocket::CloseConnection(QTcpSocket* socket)
{
    if (FConnections.contains(socket))
        socket->disconnectFromHost();
}

int TServerSocket::MaxConnections() const
{
    rlimit limit{};
    int cap = FMaxConnections;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const int descriptors =
            int(std::max<rlim_t>(limit.rlim_cur, ReservedDescriptors * 2) - ReservedDescriptors);
        cap = cap > 0 ? std::min(cap, descriptors) : descriptors;
    }
    return cap;
}

void TServerSocket::AcceptPending()
{
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        const auto sameAddress = [socket](QTcpSocket* other) {
            return other->peerAddress() == socket->peerAddress();
        };
        bool refuse = (FFilter && !FFilter(socket->peerAddress())) ||
                      (FMaxPerAddress > 0 && std::count_if(FConnections.begin(), FConnections.end(),
                                                           sameAddress) >= FMaxPerAddress);
        const int cap = MaxConnections();
        if (!refuse && cap > 0 && FConnections.size() >= cap) {
            // Full: a place is made by closing the connection the service can best do without.
            QTcpSocket* victim = FChooseVictim ? FChooseVictim() : nullptr;
            if (victim && FConnections.contains(victim)) {
                victim->abort();
                Forget(victim); // its disconnect event, now, if the abort has not sent it already
            }
            refuse = FConnections.size() >= cap;
        }
        if (refuse) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        FConnections.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { emit ClientRead(socket); });
        // However a connection ends (the peer leaves, we close it, an error), it ends here once.
        connect(socket, &QTcpSocket::stateChanged, this, [this, socket](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState)
                Forget(socket);
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            // A peer that goes away is an ordinary disconnect, not an error of the service.
            if (error != QAbstractSocket::RemoteHostClosedError)
                emit ClientError(socket);
        });
        emit ClientConnect(socket);
    }
}

void TServerSocket::Forget(QTcpSocket* socket)
{
    if (!FConnections.removeOne(socket))
        return;
    socket->disconnect(this);
    emit ClientDisconnect(socket);
    socket->deleteLater();
}
