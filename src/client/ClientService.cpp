#include "ClientService.h"

#include "ServerSocket.h"

#include <QTcpSocket>

TClientService::TClientService(QObject* parent) : QObject(parent), FServerSocket(new TServerSocket(this))
{
    connect(FServerSocket, &TServerSocket::ClientConnect, this, &TClientService::StatusChanged);
    connect(FServerSocket, &TServerSocket::ClientDisconnect, this, [this] {
        if (FActiveCount > 0)
            --FActiveCount;
        emit StatusChanged();
    });
}

void TClientService::SetActiveCount(int count)
{
    FActiveCount = count;
    emit StatusChanged();
}

void TClientService::DisconnectAll()
{
    const QList<QTcpSocket*> open = FServerSocket->Connections();
    for (QTcpSocket* socket : open)
        FServerSocket->CloseConnection(socket);
}
