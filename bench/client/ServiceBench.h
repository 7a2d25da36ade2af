// What the benchmarks of the client service share: the server's logic as the program wires it, on a
// catalogue restored from the shipped backup into a temporary instance, its login log filled to a given
// size, its service listening on a free port; load clients with an event loop of their own, on a thread of
// their own; a watcher that counts rows of the login log on a thread and connection of its own; a timer
// that measures how late the window thread serves it; and an echo server for the baselines.
#pragma once

#include "BenchInstance.h"
#include "client/MessageBuffer.h"
#include "common/HeadlessDialogs.h"
#include "shell/ServerContext.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QTcpSocket;
class TSrvMainForm;

// Dialogs that never wait for anyone: a benchmark must not stop on a box. What would have been shown is
// written to stderr and counted, so that a run that met a message says so.
class TBenchDialogs : public THeadlessDialogs
{
public:
    int Shown = 0;

protected:
    void Notice(const QString& caption, const QString& text) override
    {
        ++Shown;
        std::fprintf(stderr, "[dialog] %s: %s\n", qPrintable(caption), qPrintable(text));
    }
};

// The sa password of the benchmarks' instances.
inline const QString BenchPassword = QStringLiteral("bench");
// The address the load clients connect from.
inline const QString ClientAddress = QStringLiteral("127.0.0.1");

// Restores the shipped catalogue backup as the named database; link is connected to the instance.
void RestoreCatalogue(TLinkData& link, const BenchInstance& instance, const QString& name);

// Fills an empty T_ClientLog with the rows of closed logins, as a log looks after some years: keys in the
// order of the login times, which spread evenly from 2021 over about four years, the oldest 30% cleared by
// the administrator (Closed=2), the rest closed (1), from 60 machines. One transaction, the rows doubled by
// INSERT ... SELECT; about 8 s for 1,000,000 rows. Returns the seconds it took.
double FillLoginLog(sqlserver::Connection& db, int rows);
// Adds count open rows of other machines (192.168.9.x) after the newest row, as logins of clients that
// are connected now.
void AddOpenRows(sqlserver::Connection& db, int count);

struct TServiceOptions
{
    // Further databases restored from the same catalogue backup.
    QStringList ExtraCopies;
    // The main window shown (offscreen), so that every change of the service's status is drawn as in the
    // program; without it the status changes go nowhere.
    bool WithWindow = true;
    // Rows in the login log before the service starts (see FillLoginLog); its indexes are then made by
    // the service's own start, as on a catalogue of an earlier version.
    int LogRows = 0;
    // Open rows of other machines added once the service runs (its start closes the open rows).
    int OpenRows = 5;
};

// The server's logic on a catalogue of its own; the service listens (loopback clients only, no cap on the
// connections from one address, since every load client comes from 127.0.0.1) once constructed.
// Needs a QApplication.
//
// Each one has an instance of its own. The SQL layer finds its instance through RUVIR_SQL_CONFIG when a
// connection opens, and each instance sets it as it is made, so two may run side by side (to alternate
// the rounds of a comparison) when every connection to the first is open before the second is made: the
// service's are by the end of the constructor, and so are a TTableWatcher's and those of
// BenchInstance::connect() once they return. A connection that reopened later would find the other
// instance's catalogue, and the rows its benchmark waits for would never come (it fails, not mismeasures).
class TServiceUnderTest
{
public:
    explicit TServiceUnderTest(const TServiceOptions& options = {});
    ~TServiceUnderTest();

    TServerContext& Server() { return *FServer; }
    TServerSocket& Socket() { return FServer->Shell.ServerSocket(); }
    quint16 Port() const { return FPort; }
    const BenchInstance& Instance() const { return FInstance; }
    int DialogsShown() const { return FDialogs.Shown; }
    // One number from the catalogue connection, e.g. a count. On the window thread: not while measuring.
    long long Scalar(const std::string& sql);

    // Seconds it took to fill the log and to make its table ready (its indexes) at start.
    double FillSeconds = 0;
    double EnsureTableSeconds = 0;

    // Connections the service has accepted and seen leave since it started, and when it saw the last.
    std::atomic<int> Accepted{0};
    std::atomic<long long> LastAcceptNs{0};
    std::atomic<int> Left{0};
    std::atomic<long long> LastLeaveNs{0};

private:
    TBenchDialogs FDialogs;
    TScopedDialogs FInstalled{&FDialogs};
    QTemporaryDir FProgramDir;
    BenchInstance FInstance;
    std::unique_ptr<TServerContext> FServer;
    std::unique_ptr<TSrvMainForm> FWindow; // before the server's logic it shows, it goes first
    quint16 FPort = 0;
};

// A port on the loopback interface that nobody listens on now.
quint16 FreeLoopbackPort();

// Runs the calling thread's event loop until done() holds or the time is up; false on time-out.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);
// Runs the calling thread's event loop for a while.
void RunEvents(int ms);

using Clock = std::chrono::steady_clock;
inline long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values);
double Max(const std::vector<double>& values);

// Counts rows of a database from a thread and a connection of its own, so that watching the table
// neither runs on the service's thread nor holds it up.
class TTableWatcher
{
public:
    TTableWatcher(const BenchInstance& instance, const std::string& database);
    ~TTableWatcher();

    // From now on, runs sql (one number) every few milliseconds until reached(number) holds, and notes
    // when it did. Starts after the connection is open.
    void Watch(const std::string& sql, std::function<bool(long long)> reached);
    // Runs the event loop of the calling thread until the watched number is reached; false on time-out.
    bool Wait(int timeoutMs);
    bool Reached() const { return ReachedNs != 0; }

    std::atomic<long long> Value{-1};
    std::atomic<long long> ReachedNs{0};

private:
    void Run(const BenchInstance& instance, const std::string& database);

    std::mutex FMutex;
    std::condition_variable FWake;
    std::string FSql;
    std::function<bool(long long)> FReached;
    bool FStop = false;
    bool FReady = false;
    std::string FError;
    std::thread FThread;
};

// A timer on the window thread, every intervalMs; each tick notes how long after its due time it came,
// under the phase set at that moment.
class TTickMeter
{
public:
    explicit TTickMeter(int intervalMs);

    void SetPhase(int phase);
    double WorstMs(int phase) const;
    double MedianMs(int phase) const;
    int Ticks(int phase) const;
    void Stop() { FTimer.stop(); }

private:
    QTimer FTimer;
    int FIntervalMs;
    long long FLastNs = 0;
    int FPhase = 0;
    std::vector<std::vector<double>> FLateMs;
};

// Answers each whole 9-field message with the same bytes: the least a server on the same kind of event
// loop can do for a client of ours. It listens on the loopback interface with the backlog given.
class TEchoServer
{
public:
    explicit TEchoServer(int backlog);
    quint16 Port() const { return FServer.serverPort(); }
    std::atomic<int> Accepted{0};

private:
    // Before the server, so that the sockets it deletes at its end still find it.
    QHash<QTcpSocket*, TMessageBuffer> FBuffers;
    QTcpServer FServer;
};

// The listen backlog the client service asks for (the kernel caps it at net.core.somaxconn).
constexpr int ServiceBacklog = 65535;

// Client connections driven from a thread of their own. Every method is called from the owning (main)
// thread; the work runs in the clients' thread and reports through the atomics below.
class TLoadClients
{
public:
    TLoadClients();
    ~TLoadClients();
    TLoadClients(const TLoadClients&) = delete;
    TLoadClients& operator=(const TLoadClients&) = delete;

    // Opens count connections to 127.0.0.1:port at once; each sends onConnect, when given, once it is
    // connected. Connected counts them, Replied those that have received a whole message.
    void Open(quint16 port, int count, const QByteArray& onConnect = {});
    // Each connection sends message and waits for a whole reply before the next, perClient times.
    // Done is set when every reply has come; FirstSentNs and LastReplyNs frame the run.
    void RoundTrips(const QByteArray& message, int perClient);
    // Each connection writes message perClient times without waiting. Done is set when all is written.
    void Blast(const QByteArray& message, int perClient);
    // Closes every connection; Done is set when all are closed, ClosingNs is when it began.
    void CloseAll();

    std::atomic<int> Connected{0};
    std::atomic<int> Replied{0};
    std::atomic<int> Errors{0};
    std::atomic<long long> Replies{0};
    std::atomic<bool> Done{false};
    std::atomic<long long> FirstSentNs{0};
    std::atomic<long long> LastReplyNs{0};
    // When the last connection received its first whole message.
    std::atomic<long long> LastFirstReplyNs{0};
    std::atomic<long long> ClosingNs{0};
    // The last whole message a connection received.
    QByteArray LastReply() const;
    // For each connection, milliseconds from its start to its connection and to its first whole reply
    // (-1 when none came).
    std::vector<double> ConnectMs();
    std::vector<double> FirstReplyMs();

private:
    struct TClient
    {
        QTcpSocket* Socket = nullptr;
        TMessageBuffer Buffer;
        int Sent = 0;
        long long StartNs = 0;
        long long ConnectedNs = 0;
        long long FirstReplyNs = 0;
    };
    // Runs work in the clients' thread and returns at once.
    void Post(std::function<void()> work);
    std::vector<double> Times(long long TClient::*end);
    void AddClient();
    void ClientRead(TClient& client);

    QThread FThread;
    QObject* FContext = nullptr; // lives in FThread; parent of the sockets
    std::vector<std::unique_ptr<TClient>> FClients;
    quint16 FPort = 0;
    QByteArray FOnConnect;
    // Round trips
    QByteArray FMessage;
    int FPerClient = 0;
    long long FExpected = 0;
    bool FRoundTrips = false;
    int FClosed = 0;
    mutable std::mutex FLastReplyLock;
    QByteArray FLastReply;
};

// The log's size and the rounds a benchmark runs: --rows N and --rounds N, else the defaults given.
struct TRowsAndRounds
{
    int Rows;
    int Rounds;
};
TRowsAndRounds ReadRowsAndRounds(int argc, char* argv[], int rows, int rounds);

// Rounds on an empty log and a big one side by side, alternating, so that a change of the machine's load
// weighs on both alike.
template <class Side, class Round> void AlternateRounds(Side& empty, Side& big, int rounds, Round round)
{
    for (int r = 0; r < rounds; ++r)
        for (Side* side : {&empty, &big})
            round(*side);
}

// The announcement the load clients send: a login of 系统管理员 to the sample set 001.
QByteArray SampleAnnouncement();
// The same user's request for the sample set's credentials.
QByteArray SampleCredentialsRequest();
