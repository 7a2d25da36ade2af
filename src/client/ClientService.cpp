#include "ClientService.h"

#include "LoginLogStore.h"
#include "ServerSocket.h"
#include "SocketInfo.h"
#include "common/Dialogs.h"

#include <QHostInfo>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

TClientService::TClientService(TLoginLogStore& store, QObject* parent)
    : QObject(parent), FStore(store), FServerSocket(new TServerSocket(this))
{
    connect(FServerSocket, &TServerSocket::ClientConnect, this, &TClientService::ServerSocketClientConnect);
    connect(FServerSocket, &TServerSocket::ClientRead, this, &TClientService::ServerSocketClientRead);
    connect(FServerSocket, &TServerSocket::ClientDisconnect, this,
            &TClientService::ServerSocketClientDisconnect);
    connect(FServerSocket, &TServerSocket::ClientError, this, &TClientService::ServerSocketClientError);
    // Stopping drops every connection without its disconnect event; their rows are closed by the caller.
    connect(FServerSocket, &TServerSocket::Deactivated, this, [this] { FConnections.clear(); });
}

void TClientService::SetActiveCount(int count)
{
    FActiveCount = count;
    emit StatusChanged();
}

void TClientService::ServerSocketClientConnect(QTcpSocket* socket)
{
    TConnection& connection = FConnections[socket];
    connection.Address = socket->peerAddress().toString();
    connection.Port = socket->peerPort();
    // The host name is looked up in the background; an announcement before the answer records it empty.
    QPointer<QTcpSocket> guard(socket);
    QHostInfo::lookupHost(connection.Address, this, [this, guard](const QHostInfo& info) {
        if (!guard || !FConnections.contains(guard))
            return;
        TConnection& known = FConnections[guard];
        if (info.error() == QHostInfo::NoError && info.hostName() != known.Address)
            known.HostName = info.hostName();
    });
    if (RecountFromMachines())
        emit StatusChanged();
}

void TClientService::ServerSocketClientRead(QTcpSocket* socket)
{
    auto it = FConnections.find(socket);
    if (it == FConnections.end())
        return;
    const QList<QByteArray> messages = it->Buffer.Append(socket->readAll());
    if (it->Buffer.Overflowed()) {
        // Not a client of ours: cut it off at once rather than read on while it closes.
        socket->abort();
        return;
    }
    for (const QByteArray& message : messages) {
        switch (SocketMessage::PeekKind(message)) {
        case mkCredentialsRequest:
            ReplyCredentials(socket, message);
            break;
        case mkLoginAnnouncement:
            RecordLogin(socket, message);
            break;
        default:
            break;
        }
    }
}

void TClientService::ReplyCredentials(QTcpSocket* socket, const QByteArray& text)
{
    TSocketInfo info;
    if (!SocketMessage::Decode(info, text))
        PostNotice(SocketMessage::MalformedText, SocketMessage::MalformedCaption, false);
    info.Kind = mkCredentialsRequest;
    info.Int2 = 1;
    info.Int3 = 0;
    info.Password = FStore.LinkPassword();
    socket->write(SocketMessage::Encode(info));
    emit StatusChanged();
}

void TClientService::RecordLogin(QTcpSocket* socket, const QByteArray& text)
{
    const TConnection& connection = FConnections[socket];
    TSocketInfo info;
    if (!SocketMessage::Decode(info, text))
        PostNotice(SocketMessage::MalformedText, SocketMessage::MalformedCaption, false);
    FStore.RecordLogin(connection.Address, connection.HostName, connection.Port, info);
    if (!FRecountQueued) {
        FRecountQueued = true;
        QTimer::singleShot(0, this, &TClientService::RecountAfterLogins);
    }
}

void TClientService::RecountAfterLogins()
{
    FRecountQueued = false;
    int machines = 0;
    QString error;
    if (!FStore.CountActiveMachines(machines, error)) {
        PostNotice(error, QStringLiteral("错误"), true);
        return;
    }
    if (machines != FActiveCount)
        SetActiveCount(machines);
}

void TClientService::ServerSocketClientDisconnect(QTcpSocket* socket)
{
    const TConnection connection = FConnections.take(socket);
    // What a client leaves unfinished is no message: say so, as for any malformed one.
    if (!connection.Buffer.Pending().isEmpty())
        PostNotice(SocketMessage::MalformedText, SocketMessage::MalformedCaption, false);
    FStore.CloseConnectionRows(connection.Address, connection.Port);
    if (FActiveCount > 0)
        --FActiveCount;
    emit StatusChanged();
}

void TClientService::ServerSocketClientError(QTcpSocket* socket)
{
    // Socket errors close the connection silently; its disconnect event follows.
    socket->abort();
}

bool TClientService::RecountFromMachines()
{
    int machines = 0;
    QString error;
    if (!FStore.CountActiveMachines(machines, error)) {
        PostNotice(error, QStringLiteral("错误"), true);
        return false;
    }
    FActiveCount = qMin(machines, int(FServerSocket->Connections().size()));
    return true;
}

void TClientService::Reconcile()
{
    if (FServerSocket->Connections().size() != FActiveCount && RecountFromMachines())
        emit StatusChanged();
}

void TClientService::DisconnectAll()
{
    const QList<QTcpSocket*> open = FServerSocket->Connections();
    for (QTcpSocket* socket : open)
        FServerSocket->CloseConnection(socket);
}

void TClientService::PostNotice(const QString& text, const QString& caption, bool error)
{
    if (FNoticeShown)
        return;
    FNoticeShown = true;
    // Posted, so that the event that found the fault is served to its end while the box is open.
    QTimer::singleShot(0, this, [this, text, caption, error] {
        if (error)
            MsgError(text, caption);
        else
            MsgInfo(text, caption);
        FNoticeShown = false;
    });
}
