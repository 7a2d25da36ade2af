// A client program as the server sees it: connects, announces a login, asks for the credentials, and on
// their reply either announces again on the same connection or leaves and comes back on a new one. The
// server serves a connection's messages in order, so the reply tells that the announcements sent before
// it were taken (queued for the log), and the next ones are sent only after it: the announcements of one
// client reach the server in the order it sent them. It stops at the first connection the server drops
// or refuses.
#pragma once

#include "client/MessageBuffer.h"
#include "client/SocketInfo.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

class TAnnouncingClient : public QObject
{
public:
    struct TLogin
    {
        QString User;     // unique to the login: the key by which the test finds its row
        quint16 Port = 0; // the connection's own port, which the row records
        bool Taken = false;
    };

    TAnnouncingClient(const QString& name, quint16 port, quint32 seed)
        : FName(name), FPort(port), FRandom(seed)
    {
        connect(&FSocket, &QTcpSocket::connected, this, [this] { AnnounceAndAsk(); });
        connect(&FSocket, &QTcpSocket::readyRead, this, [this] { Read(); });
        connect(&FSocket, &QTcpSocket::disconnected, this, [this] {
            if (FLeaving && !FStopped)
                QTimer::singleShot(0, this, [this] { Connect(); });
            else
                FStopped = true;
        });
        connect(&FSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (!(FLeaving && error == QAbstractSocket::RemoteHostClosedError))
                FStopped = true;
        });
    }
    void Start() { Connect(); }
    void Stop()
    {
        FStopped = true;
        FSocket.abort();
    }
    bool Stopped() const { return FStopped; }
    // Every login announced, in the order sent.
    const QList<TLogin>& Logins() const { return FLogins; }

private:
    void Connect()
    {
        FLeaving = false;
        FSocket.connectToHost(QStringLiteral("127.0.0.1"), FPort);
    }
    void AnnounceAndAsk()
    {
        if (FStopped)
            return;
        FAsked = int(FLogins.size());
        TSocketInfo login;
        login.Kind = mkLoginAnnouncement;
        login.DBName = QStringLiteral("001");
        login.AccName = QStringLiteral("甲公司%1").arg(FName);
        const int count = 1 + int(FRandom.bounded(2)); // one announcement or two, then the request
        for (int i = 0; i < count; ++i) {
            login.LoginUser = QStringLiteral("%1s%2").arg(FName).arg(FLogins.size() + 1);
            FLogins.append({login.LoginUser, FSocket.localPort(), false});
            FSocket.write(SocketMessage::Encode(login));
        }
        TSocketInfo request;
        request.Kind = mkCredentialsRequest;
        FSocket.write(SocketMessage::Encode(request));
    }
    void Read()
    {
        if (FBuffer.Append(FSocket.readAll()).isEmpty())
            return;
        for (int i = FAsked; i < FLogins.size(); ++i)
            FLogins[i].Taken = true;
        if (FRandom.bounded(3) == 0) {
            FLeaving = true;
            FSocket.disconnectFromHost();
        } else {
            AnnounceAndAsk();
        }
    }

    QString FName;
    quint16 FPort;
    QRandomGenerator FRandom;
    QTcpSocket FSocket;
    TMessageBuffer FBuffer;
    QList<TLogin> FLogins;
    int FAsked = 0;        // the first login the pending request's reply answers for
    bool FLeaving = false; // this side ended the connection, to come back on a new one
    bool FStopped = false;
};
