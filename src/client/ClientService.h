#pragma once

#include "MessageBuffer.h"
#include "PeerRate.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

class QTcpSocket;
class QTimer;
class TLoginLogStore;
class TServerSocket;

// The limits that keep one peer from holding up the others; the settings file may change them.
struct TServiceLimits
{
    // Seconds a new connection may stay without sending a message of a kind the client programs send
    // before it is closed; 0: no limit. Once a client has sent one it may stay idle as long as it likes
    // (a logged-in client does).
    int IdleTimeout = 60;
    // Connections from one address at the most; 0: no limit.
    int MaxConnectionsPerAddress = 50;
    // Connections from all addresses at the most (also bounded by the process's descriptors); 0: only
    // the descriptors limit them. When all are taken, the connection that has announced no login and
    // was silent longest makes way for a new one (or, when all have, one of an address that holds many).
    int MaxConnections = 500;
    // Seconds a client that has asked for the credentials but announced no login may stay silent; 0: no
    // limit. A client that has announced a login may stay idle as long as it likes.
    int RequestIdleTimeout = 600;
    // Login announcements one address may make a minute (a burst of as many at once); those beyond are
    // not recorded. 0: no limit.
    int AnnouncementsPerMinute = 60;
    // The login log's bound: the newest rows kept at the most, and the days a closed row is kept; 0:
    // no bound of that kind.
    int LoginLogMaxRows = 200000;
    int LoginLogKeepDays = 365;
    // Bytes of replies a client may leave unread before its connection is closed.
    qint64 MaxUnsent = 1024 * 1024;
    // Milliseconds after which a sender's pause ends a message of other than nine fields.
    int PauseMs = 1000;
};

// The service for the product's client programs: it answers credential requests, records announced
// logins in the login log, closes a connection's rows when it leaves, and keeps the active count, the
// number of connected client machines shown in the main window. It does no database work of its own:
// rows are written and machines counted by the store in the background.
class TClientService : public QObject
{
    Q_OBJECT
public:
    explicit TClientService(TLoginLogStore& store, QObject* parent = nullptr);

    TServerSocket* ServerSocket() const { return FServerSocket; }

    int ActiveCount() const { return FActiveCount; }
    void SetActiveCount(int count);

    void SetLimits(const TServiceLimits& limits);
    // Connections of one address beyond what a machine's client programs hold: when logged-in clients
    // hold every place, such an address gives one up for a newcomer.
    static constexpr int ManyForOneMachine = 8;
    const TServiceLimits& Limits() const { return FLimits; }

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
        QTimer* Pause = nullptr; // ends a message of other than nine fields
        QTimer* Idle = nullptr;  // closes a connection that stays silent before it announces a login
        bool Spoken = false;     // a message of a kind the client programs send has come
        bool LoggedIn = false;   // a login has been announced
        qint64 LastHeard = 0;    // when the last message came, in FClock's milliseconds
    };

    void ServerSocketClientConnect(QTcpSocket* socket);
    void ServerSocketClientRead(QTcpSocket* socket);
    void ServerSocketClientDisconnect(QTcpSocket* socket);
    void ServerSocketClientError(QTcpSocket* socket);
    void Dispatch(QTcpSocket* socket, const QByteArray& message);
    void ReplyCredentials(QTcpSocket* socket, const QByteArray& text);
    void RecordLogin(QTcpSocket* socket, const QByteArray& text);
    void EndAtPause(QTcpSocket* socket);
    // The connection that makes way when all are taken: of those without a login, the one silent longest;
    // else the one silent longest of an address that holds ManyForOneMachine or more; else none.
    QTcpSocket* ChooseVictim() const;
    // Whether an announcement from the address is within its rate; one dropped is told now and then.
    bool AnnouncementAllowed(const QString& address);
    // Asks the store for the machines with open rows; bounded: the answer is capped by the connections.
    // One count is on its way at a time: an answer counts only the rows written before its own request,
    // so a count wanted meanwhile is asked for once that answer is in, and that later answer is the one
    // taken.
    void RequestCount(bool bounded);
    void MachinesCounted(int machines);
    // A malformed message, told without holding up the service, one box at a time.
    void PostNotice(const QString& text, const QString& caption);
    // A database error, told the same way; never held back by a notice about a message.
    void PostDatabaseError(const QString& error);

    TLoginLogStore& FStore;
    TServerSocket* FServerSocket;
    TServiceLimits FLimits;
    int FActiveCount = 0;
    QHash<QTcpSocket*, TConnection> FConnections;
    TPeerRate FAnnouncements;
    QElapsedTimer FClock;
    qint64 FDroppedTold = -1; // when dropped announcements were last told
    int FDropped = 0;         // announcements dropped since then
    bool FNoticeShown = false;
    bool FErrorShown = false;
    bool FCountQueued = false;  // a count after the logins of this event-loop pass is asked for
    bool FCountPending = false; // a count is asked for and not answered
    bool FCountAgain = false;   // a count was wanted while one was on its way: it is asked for next
    bool FCountBounded = false; // the count asked for is capped by the connections
};
