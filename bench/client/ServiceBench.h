// What the benchmarks of the client service share: the server's logic as the program wires it, on a
// catalogue restored from the shipped backup into a temporary instance, its service listening on a free
// port; and load clients with an event loop of their own, on a thread of their own.
#pragma once

#include "BenchInstance.h"
#include "client/MessageBuffer.h"
#include "common/Dialogs.h"
#include "shell/ServerContext.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTcpSocket;
class QTimer;
class TSrvMainForm;

// Dialogs that never wait for anyone: a benchmark must not stop on a box. What would have been shown is
// written to stderr and counted, so that a run that met a message says so.
class TBenchDialogs : public TDialogs
{
public:
    int MsgInfo(const QString& text, const QString& caption) override;
    int MsgError(const QString& text, const QString& caption) override;
    int MsgYesNo(const QString& text, const QString& caption) override;
    int MsgYesNoCancel(const QString& text, const QString& caption) override;
    QString InputText(const QString& caption, const QString& prompt, const QString& initial,
                      int maxLength) override;
    bool InputPassword(const QString& caption, const QString& prompt, QString& password) override;
    void ShowWaiting(const QString&, const QString&) override {}
    void ShowWaitingProgress(int) override {}
    void HideWaiting() override {}
    void ShowSQLText(const QString&, const QString&, int) override {}
    QString OpenFileName(const TFileDialogOptions&) override { return {}; }
    QString SaveFileName(const TFileDialogOptions&) override { return {}; }

    int Shown = 0;

private:
    int Note(const QString& text, const QString& caption, int answer);
};

// The server's logic on a catalogue of its own, with its main window shown (offscreen) so that every
// change of the service's status is drawn as in the program; the service listens (loopback clients only)
// once constructed. extraCopies names further databases restored from the same catalogue backup; without
// withWindow the status changes go nowhere. Needs a QApplication.
class TServiceUnderTest
{
public:
    explicit TServiceUnderTest(const QStringList& extraCopies = {}, bool withWindow = true);
    ~TServiceUnderTest();

    TServerContext& Server() { return *FServer; }
    TServerSocket& Socket() { return FServer->Shell.ServerSocket(); }
    quint16 Port() const { return FPort; }
    const BenchInstance& Instance() const { return FInstance; }
    int DialogsShown() const { return FDialogs.Shown; }
    // One number from the catalogue connection, e.g. a count.
    long long Scalar(const std::string& sql);

    // Connections the service has accepted since it started.
    std::atomic<int> Accepted{0};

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

using Clock = std::chrono::steady_clock;
inline long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Client connections driven from a thread of their own. Every method is called from the owning (main)
// thread; the work runs in the clients' thread and reports through the atomics below.
class TLoadClients
{
public:
    TLoadClients();
    ~TLoadClients();
    TLoadClients(const TLoadClients&) = delete;
    TLoadClients& operator=(const TLoadClients&) = delete;

    // Opens count connections to 127.0.0.1:port, never more than maxUnaccepted ahead of what the server
    // has accepted (the service listens with a backlog of 5); each connection sends onConnect, when
    // given, once it is connected. Connected counts them.
    void Open(quint16 port, int count, std::function<int()> accepted, int maxUnaccepted,
              const QByteArray& onConnect = {});
    // Each connection sends message and waits for a whole reply before the next, perClient times.
    // Done is set when every reply has come; FirstSentNs and LastReplyNs frame the run.
    void RoundTrips(const QByteArray& message, int perClient);
    // Each connection writes message perClient times without waiting. Done is set when all is written.
    void Blast(const QByteArray& message, int perClient);
    // Closes every connection; Done is set when all are closed.
    void CloseAll();

    std::atomic<int> Connected{0};
    std::atomic<int> Errors{0};
    std::atomic<long long> Replies{0};
    std::atomic<bool> Done{false};
    std::atomic<long long> FirstSentNs{0};
    std::atomic<long long> LastReplyNs{0};
    // The last whole message a connection received.
    QByteArray LastReply() const;

private:
    struct TClient
    {
        QTcpSocket* Socket = nullptr;
        TMessageBuffer Buffer;
        int Sent = 0;
    };
    // Runs work in the clients' thread and returns at once.
    void Post(std::function<void()> work);
    void AddClient();
    void ClientRead(TClient& client);

    QThread FThread;
    QObject* FContext = nullptr; // lives in FThread; parent of the sockets and timers
    std::vector<std::unique_ptr<TClient>> FClients;
    quint16 FPort = 0;
    int FTarget = 0;
    int FMaxUnaccepted = 0;
    std::function<int()> FAccepted;
    QByteArray FOnConnect;
    QTimer* FPacer = nullptr;
    // Round trips
    QByteArray FMessage;
    int FPerClient = 0;
    long long FExpected = 0;
    bool FRoundTrips = false;
    int FClosed = 0;
    mutable std::mutex FLastReplyLock;
    QByteArray FLastReply;
};
