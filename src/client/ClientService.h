#pragma once

#include "MessageBuffer.h"

#include <QHash>
#include <QObject>

class QTcpSocket;
class TLoginLogStore;
class TServerSocket;

// The service for the product's client programs: it answers credential requests, records announced
// logins in the login log, closes a connection's rows when it leaves, and keeps the active count, the
// number of connected client machines shown in the main window.
class TClientService : public QObject
{
    Q_OBJECT
public:
    explicit TClientService(TLoginLogStore& store, QObject* parent = nullptr);

    TServerSocket* ServerSocket() const { return FServerSocket; }

    int ActiveCount() const { return FActiveCount; }
    void SetActiveCount(int count);

    // The refresh tick: when the connection count and the active count differ, recount.
    void Reconcile();
    // Closes every client connection; each one's rows are closed as it leaves.
    void DisconnectAll();

signals:
    // The count or the socket state changed: the main window refreshes its status.
    void StatusChanged();

private:
    struct TConnection
    {
        QString Address;
        int Port = 0;
        QString HostName; // known once the reverse lookup has answered
        TMessageBuffer Buffer;
    };

    void ServerSocketClientConnect(QTcpSocket* socket);
    void ServerSocketClientRead(QTcpSocket* socket);
    void ServerSocketClientDisconnect(QTcpSocket* socket);
    void ServerSocketClientError(QTcpSocket* socket);
    void ReplyCredentials(QTcpSocket* socket, const QByteArray& text);
    void RecordLogin(QTcpSocket* socket, const QByteArray& text);
    // The smaller of the machines with open rows and the connections; false when counting failed.
    bool RecountFromMachines();
    // After the logins of one event-loop pass: the count of machines once, not once a login.
    void RecountAfterLogins();
    // Shows a message of the service without holding it up, and never more than one at a time.
    void PostNotice(const QString& text, const QString& caption, bool error);

    TLoginLogStore& FStore;
    TServerSocket* FServerSocket;
    int FActiveCount = 0;
    QHash<QTcpSocket*, TConnection> FConnections;
    bool FNoticeShown = false;
    bool FRecountQueued = false;
};
