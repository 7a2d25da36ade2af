#include "ServerSocket.h"

#include <QTcpServer>
#include <QTcpSocket>

TServerSocket::TServerSocket(QObject* parent) : QObject(parent), FServer(new QTcpServer(this))
{
    FServer->setListenBacklogSize(5);
    connect(FServer, &QTcpServer::newConnection, this, &TServerSocket::AcceptPending);
}

void TServerSocket::SetPort(int port)
{
    FPort = quint16(port);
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
            FError = FServer->errorString();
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

void TServerSocket::AcceptPending()
{
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        if (FFilter && !FFilter(socket->peerAddress())) {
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
