#pragma once

#include <QList>
#include <QObject>
#include <functional>

class QHostAddress;
class QTcpServer;
class QTcpSocket;

// The listening socket of the client service and its open client connections. Its active flag is the
// service state: active means it listens on all local IPv4 addresses on its port.
class TServerSocket : public QObject
{
    Q_OBJECT
public:
    explicit TServerSocket(QObject* parent = nullptr);

    // The port it listens on while active (the one the system chose for port 0), else the port set.
    quint16 Port() const;
    // Takes effect at the next activation; 0 lets the system choose a free port.
    void SetPort(int port);

    bool Active() const;
    // Listens (with the largest backlog the system allows, so that a burst of clients is not turned
    // away), or stops listening and drops every connection without their disconnect
    // events. False with ErrorString() when listening fails.
    bool SetActive(bool active);
    QString ErrorString() const { return FError; }

    // Connections from one address at the most; a further one is closed at once, unseen. 0: no limit.
    void SetMaxConnectionsPerAddress(int count) { FMaxPerAddress = count; }
    // Connections at the most, from all addresses together (and never more than the process's descriptors
    // allow); 0: only the descriptors limit them. When they are all taken, a new connection takes the
    // place of the one the victim chooser names (which is closed, its disconnect event following), or is
    // closed at once when it names none.
    void SetMaxConnections(int count) { FMaxConnections = count; }
    int MaxConnections() const;
    void SetVictimChooser(std::function<QTcpSocket*()> chooser) { FChooseVictim = std::move(chooser); }

    // Decides which client addresses may connect; others are closed at once, unseen. Without it, every
    // address may.
    void SetAddressFilter(std::function<bool(const QHostAddress&)> filter) { FFilter = std::move(filter); }

    const QList<QTcpSocket*>& Connections() const { return FConnections; }
    // Closes one connection as if the client had left (its disconnect event follows).
    void CloseConnection(QTcpSocket* socket);

signals:
    void ClientConnect(QTcpSocket* socket);
    void ClientRead(QTcpSocket* socket);
    // The connection is already out of Connections() when this is sent; the socket is deleted later.
    void ClientDisconnect(QTcpSocket* socket);
    void ClientError(QTcpSocket* socket);
    // The socket stopped listening and dropped its connections without their disconnect events.
    void Deactivated();

private:
    void AcceptPending();
    void Forget(QTcpSocket* socket);

    QTcpServer* FServer;
    quint16 FPort = 5671;
    QString FError;
    QList<QTcpSocket*> FConnections;
    std::function<bool(const QHostAddress&)> FFilter;
    int FMaxPerAddress = 0;
    int FMaxConnections = 0;
    std::function<QTcpSocket*()> FChooseVictim;
};
