#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sqlserver {
class Connection;
}

// Writes the login log's statements on a thread of its own, over a connection of its own, so that the
// window thread never waits on the database. Statements are written in the order they came; those that
// wait together go in one transaction. When the database cannot take them (another program holds its
// lock, the server is down) they are kept, up to MaxPending, and written as soon as it can, the connection
// reopened as needed. After writing, the machines with open rows are counted when a count was asked for.
// The signals are sent from the writer's thread; connected to objects of the window thread, they arrive
// there queued.
class TLoginLogWriter : public QObject
{
    Q_OBJECT
public:
    // How many statements may wait before new ones are refused.
    static constexpr int MaxPending = 100000;
    // How long writes may keep failing before the user is told.
    static constexpr int FailingNoticeMs = 5000;

    using TConnectionFactory = std::function<std::unique_ptr<sqlserver::Connection>()>;
    explicit TLoginLogWriter(TConnectionFactory factory, QObject* parent = nullptr);
    // Writes what it can within a few seconds, then stops.
    ~TLoginLogWriter() override;

    // The connection string the writer opens its connection with; a change reopens it, and ends the wait
    // before the next try when writes are failing.
    void SetConnectionString(const QString& connectionString);
    // The waits between tries while writes fail: the first, doubling up to the last.
    void SetRetryWaits(std::chrono::milliseconds first, std::chrono::milliseconds last);
    // Queues a statement; false (and Overflowed sent once) when MaxPending statements already wait.
    bool Enqueue(const QString& sql);
    // Asks for a count of the machines with open rows, made after what is queued now has been written.
    void RequestCount();
    // Waits until everything queued so far is written, at most msecs; true when it was.
    bool WaitWritten(int msecs);
    int Pending() const;

signals:
    void MachinesCounted(int machines);
    void CountFailed(const QString& error);
    // Writes have failed for FailingNoticeMs; pending statements wait. Sent once until writes succeed again.
    void WriteFailing(const QString& error, int pending);
    void WriteRecovered();
    // The bound was reached: statements are being refused. Sent once until the queue drains.
    void Overflowed(int bound);

private:
    void Run();
    // Writes the first n statements in one transaction; true when they are written (statements that fail
    // for their own content are passed over), false on a failure that may pass (they stay queued).
    bool Write(const QStringList& statements, QString& error);
    bool EnsureConnection(QString& error);
    void Count();

    TConnectionFactory FFactory;
    std::unique_ptr<sqlserver::Connection> FConnection;
    QString FOpenedWith;

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FWritten;
    std::deque<QString> FQueue;
    QString FConnectionString;
    int FConnectionGeneration = 0; // counts the changes of FConnectionString
    int FTriedGeneration = 0;      // of the connection string the writer last tried
    std::chrono::milliseconds FFirstRetry{50};
    std::chrono::milliseconds FLastRetry{2000};
    bool FCountWanted = false;
    bool FStop = false;
    bool FOverflowTold = false;
    bool FBusy = false; // a write of queued statements is under way
    std::thread FThread;
};

// True when a statement's failure may pass by itself (a lock, a lost or refused connection, a time-out),
// so that it is worth trying again; false when it is the statement's own fault.
bool IsPassingFailure(const QString& error);
