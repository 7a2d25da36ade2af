/*
 * Shared helpers for the service benchmarks: restoring a catalogue, filling its login log with
 * generated rows, and standing up the service as the program wires it, in a temporary program
 * directory. WaitFor, which turns the event loop until a condition holds or time runs out, is how
 * the main thread waits on every other part. TLoadClients keeps its sockets on a thread of its
 * own: calls from the main thread post work there and read back shared counters and timestamps.
 * TTableWatcher polls one query on its own thread and connection until a condition on its first
 * value holds. TEchoServer and TTickMeter run on the calling thread's event loop.
 */
#include "ServiceBench.h"

#include "client/ServerSocket.h"
#include "client/SocketInfo.h"
#include "common/AppPaths.h"
#include "shell/ProfileFile.h"
#include "shell/Settings.h"
#include "shell/ui/SrvMain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// The time of a login stored as text, offset minutes after the login of the row with the key given (an
// expression): step minutes a row, months of 28 days, from 2021-01-01.
std::string TimeText(const std::string& key, int step, int offset)
{
    // t is the login time in minutes from the start: key times step plus offset. With key 2, step
    // 2 and offset 0, t is 4 and the text is 2021-01-01 00:04:00.000, since 40320 minutes make a
    // 28-day month and 483840 make a year of twelve.
    const std::string t = "((" + key + ") * " + std::to_string(step) + " + " + std::to_string(offset) + ")";
    const auto two = [](const std::string& v) {
        // Zero-pads a value from 0 to 99 to two digits: 4 becomes '104', and its second and third
        // characters are '04'.
        return "substring(cast(100 + " + v + " as varchar(3)), 2, 2)";
    };
    return "cast(2021 + " + t + " / 483840 as varchar(4)) + '-' + " + two(t + " / 40320 % 12 + 1") +
           " + '-' + " + two(t + " / 1440 % 28 + 1") + " + ' ' + " + two(t + " / 60 % 24") + " + ':' + " +
           two(t + " % 60") + " + ':00.000'";
}

} // namespace

void RestoreCatalogue(TLinkData& link, const BenchInstance& instance, const QString& name)
{
    // Restored from a copy beside the instance, so that the instance may live on another file system
    // than the build (TMPDIR) without the restore copying across file systems.
    const QString backup = QString::fromStdString(instance.root) + QStringLiteral("/VEVOREraVudo.mdk");
    // The copy is made only once and reused by later restores.
    if (!QFile::exists(backup))
        check(QFile::copy(QStringLiteral(RUVIR_BIN_DIR "/VEVOREraVudo.mdk"), backup),
              "copy the catalogue backup");
    check(link.RestoreDatabase(backup, name), "restore " + name.toStdString() + " from " +
                                                  backup.toStdString() + ": " + link.AccListDB().lastError());
}

double FillLoginLog(sqlserver::Connection& db, int rows)
{
    const auto t0 = Clock::now();
    // With 1,000 rows the logins are 2000 minutes apart, and with 1,000,000 rows 2 minutes. Either
    // way the log spans about 2,000,000 minutes. Above 2,000,000 rows the step stays at 1.
    const int step = std::max(1, 2000000 / rows); // minutes between logins: about four years in all
    const std::string columns = "KeyID, MashineIP, MashineName, ConnectPort, DBName, AccName, LoginUser, "
                                "LoginTime, LogoutTime, Closed";
    // Keys up to this bound get Closed=2 and the rest Closed=1. With 1,000 rows, keys 1 to 300 get
    // 2 and 700 rows stay closed with 1.
    const std::string cleared = std::to_string(rows / 10 * 3);
    const auto row = [&](const std::string& k) {
        return k + ", '192.168.1.' + cast((" + k + ") % 60 + 10 as varchar(8)), 'CW-PC' + cast((" + k +
               ") % 60 + 10 as varchar(8)), 40000 + (" + k + ") % 20000";
    };
    const auto times = [&](const std::string& k) {
        return TimeText(k, step, 0) + ", " + TimeText(k, step, 47) + ", case when " + k + " <= " + cleared +
               " then 2 else 1 end";
    };
    // One row is seeded, then each pass copies the rows with KeyID <= @want-@n under keys shifted
    // by @n, doubling @n. For 5 rows: {1}, then n=1 adds 2, n=2 adds 3 and 4, and n=4 adds 5.
    // DBName, AccName and LoginUser are copied, while the other columns are recomputed from the
    // new key.
    const std::string sql = "set nocount on\n"
                            "declare @n int, @want int\n"
                            "select @want = " +
                            std::to_string(rows) +
                            "\n"
                            "begin transaction\n"
                            "insert into T_ClientLog(" +
                            columns + ") values(" + row("1") + ", '001', '财务例子账', '系统管理员', " +
                            times("1") +
                            ")\n"
                            "select @n = 1\n"
                            "while @n < @want\n"
                            "begin\n"
                            "  insert into T_ClientLog(" +
                            columns + ")\n  select " + row("KeyID + @n") + ", DBName, AccName, LoginUser, " +
                            times("KeyID + @n") +
                            "\n  from T_ClientLog where KeyID <= @want - @n\n"
                            "  select @n = @n * 2\n"
                            "end\n"
                            "commit transaction\n";
    // The fill can outlast the usual command timeout, so the timeout is set to 0 for it. The old
    // value is put back before the result is checked, so it is restored even when the fill fails.
    const int timeout = db.commandTimeout();
    db.setCommandTimeout(0);
    const bool filled = db.execute(sql);
    db.setCommandTimeout(timeout);
    check(filled, "fill the login log: " + db.lastError());
    sqlserver::Recordset count;
    // Confirms that the doubling stopped at exactly the row count asked for.
    check(db.openQuery("select count(*) from T_ClientLog", count) && count.field(size_t(0)).toInt() == rows,
          "the login log holds " + std::to_string(rows) + " rows");
    return secondsSince(t0);
}

void AddOpenRows(sqlserver::Connection& db, int count)
{
    // The rows are inserted one statement at a time, so each takes the key after the current
    // maximum, or 1 on an empty table. Each has Closed=0, the server's current time as LoginTime,
    // and no LogoutTime.
    for (int i = 1; i <= count; ++i)
        check(db.execute("declare @k int select @k = ISNULL(max(KeyID),0)+1 from T_ClientLog insert into "
                         "T_ClientLog(KeyID, MashineIP, MashineName, ConnectPort, DBName, AccName, "
                         "LoginUser, LoginTime, Closed) values(@k, '192.168.9." +
                         std::to_string(i) + "', 'CW-NEW" + std::to_string(i) + "', " +
                         std::to_string(50000 + i) + ", '001', '财务例子账', '系统管理员', GetDate(), 0)"),
              "add an open row: " + db.lastError());
}

// The override comes first so that the settings path below, and whatever the service reads later,
// resolve inside the temporary directory.
TServiceUnderTest::TServiceUnderTest(const TServiceOptions& options)
{
    check(FProgramDir.isValid(), "create a temporary program directory");
    SetAppDirOverride(FProgramDir.path());
    // Only loopback clients may connect to the service while it is measured, and all of them come from
    // the same address.
    TProfileFile settings(Settings::ServerSettingsPath());
    settings.WriteString(QStringLiteral("ServerInfo"), QStringLiteral("AllowedClients"), ClientAddress);
    settings.WriteInteger(QStringLiteral("ServerInfo"), QStringLiteral("MaxConnectionsPerAddress"), 0);
    // The bounds a hostile peer meets are not what is measured here.
    for (const char* key :
         {"MaxConnections", "AnnouncementsPerMinute", "LoginLogMaxRows", "LoginLogKeepDays"})
        settings.WriteInteger(QStringLiteral("ServerInfo"), QString::fromLatin1(key), 0);

    // Every listed catalogue is restored over the master connection. Only then does the link
    // switch to the main catalogue, which the fill and EnsureTable work on.
    FServer = std::make_unique<TServerContext>();
    TLinkData& link = FServer->Link;
    check(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), BenchPassword),
          "connect to master");
    for (const QString& name : QStringList{QStringLiteral("VEVOREraVudo")} + options.ExtraCopies)
        RestoreCatalogue(link, FInstance, name);
    check(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("VEVOREraVudo"), BenchPassword),
          "connect to the catalogue");
    if (options.LogRows > 0)
        FillSeconds = FillLoginLog(link.AccListDB(), options.LogRows);
    const auto ensureStart = Clock::now();
    check(FServer->Log.EnsureTable(), "the login log table");
    EnsureTableSeconds = secondsSince(ensureStart);

    // The window is built on the server's shell and shown before the service starts, so it sees
    // every request.
    if (options.WithWindow) {
        FWindow = std::make_unique<TSrvMainForm>(FServer->Shell);
        FWindow->show();
    }
    // Counters and timestamps that the benchmarks read back to tell when the service has taken or
    // lost a connection.
    QObject::connect(&Socket(), &TServerSocket::ClientConnect, [this] {
        ++Accepted;
        LastAcceptNs = NowNs();
    });
    QObject::connect(&Socket(), &TServerSocket::ClientDisconnect, [this] {
        ++Left;
        LastLeaveNs = NowNs();
    });
    // Another program may take the free port found before the service listens on it: then another one.
    for (int attempt = 0; attempt < 5 && !FServer->Shell.Active(); ++attempt) {
        FPort = FreeLoopbackPort();
        FServer->Shell.SetPort(FPort);
        FServer->Shell.SetServerActive(true);
    }
    check(FServer->Shell.Active(), "start the service: " + Socket().ErrorString().toStdString());
    FDialogs.Shown = 0; // the messages of the ports that were taken
    // The start closes the open rows; the rows of the machines connected now come after it.
    check(FServer->Log.Flush(30000), "the start's statements written");
    AddOpenRows(link.AccListDB(), options.OpenRows);
}

// Listening stops first. The window goes before the server context it was built on, and the
// directory override is cleared last.
TServiceUnderTest::~TServiceUnderTest()
{
    FServer->Shell.ServerSocket().SetActive(false);
    FWindow.reset();
    FServer.reset();
    SetAppDirOverride(QString());
}

// Returns the first column of the first row. A query that fails or returns no rows stops the run
// through check, and text that is not a number makes stoll throw.
long long TServiceUnderTest::Scalar(const std::string& sql)
{
    sqlserver::Recordset rows;
    sqlserver::Connection& db = FServer->Link.AccListDB();
    check(db.openQuery(sql, rows) && !rows.eof(), sql + ": " + db.lastError());
    return std::stoll(rows.field(size_t(0)).toString());
}

// Port 0 lets the system pick a free port. The probe closes it on return, so the port is free but
// not held.
quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    check(probe.listen(QHostAddress::LocalHost, 0), "find a free port");
    return probe.serverPort();
}

// A condition that already holds returns at once without a nested loop. Otherwise the condition is
// tested every millisecond while events are processed, and the deadline only quits the loop. The
// result is the condition's value at that point.
bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

// Keeps the event loop turning for about ms milliseconds. The extra second on the deadline only
// guards the wait itself.
void RunEvents(int ms)
{
    const long long until = NowNs() + ms * 1000000LL;
    WaitFor([until] { return NowNs() >= until; }, ms + 1000);
}

// Takes its argument by value so the sort leaves the caller's vector alone. An even count averages
// the middle two: {1, 3, 5, 9} gives 4. An empty vector gives 0.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Max(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Blocks until Run has opened its connection and set FReady, so a Watch made right after
// construction is picked up.
TTableWatcher::TTableWatcher(const BenchInstance& instance, const std::string& database)
    : FThread([this, &instance, database] { Run(instance, database); })
{
    std::unique_lock lock(FMutex);
    FWake.wait(lock, [this] { return FReady; });
}

TTableWatcher::~TTableWatcher()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

// Polls every 2 ms. The lock is released while the query runs, so Watch never waits on the
// database. A failed read is printed and retried on the next cycle. A result for a query that
// Watch has replaced meanwhile is dropped. Once the condition holds, ReachedNs takes the time the
// query returned and FSql is cleared, which stops polling until the next Watch.
void TTableWatcher::Run(const BenchInstance& instance, const std::string& database)
{
    auto db = instance.connect(database);
    std::unique_lock lock(FMutex);
    FReady = true;
    FWake.notify_all();
    while (!FStop) {
        FWake.wait_for(lock, std::chrono::milliseconds(2), [this] { return FStop; });
        if (FStop || FSql.empty())
            continue;
        const std::string sql = FSql;
        lock.unlock();
        sqlserver::Recordset rows;
        const bool read = db->openQuery(sql, rows) && !rows.eof();
        const long long value = read ? rows.field(size_t(0)).toInt() : -1;
        const long long now = NowNs();
        lock.lock();
        if (!read) {
            std::fprintf(stderr, "watcher: %s: %s\n", sql.c_str(), db->lastError().c_str());
            continue;
        }
        if (sql != FSql)
            continue; // watching something else by now
        Value = value;
        if (FReached(value)) {
            ReachedNs = now;
            FSql.clear();
        }
    }
}

// Clears the previous result under the lock: Value is -1 until the first read of this query, and
// ReachedNs is 0 until the condition holds.
void TTableWatcher::Watch(const std::string& sql, std::function<bool(long long)> reached)
{
    std::lock_guard lock(FMutex);
    ReachedNs = 0;
    Value = -1;
    FSql = sql;
    FReached = std::move(reached);
}

// Turns the event loop until Reached() or the timeout, and returns whether it was reached.
bool TTableWatcher::Wait(int timeoutMs)
{
    return WaitFor([this] { return Reached(); }, timeoutMs);
}

// Starts with one phase, 0. Each tick after the first records how late it came against the
// interval, clamped at 0: with a 10 ms interval, a gap of 13.5 ms records 3.5 ms. Lateness goes to
// the phase set at that moment.
TTickMeter::TTickMeter(int intervalMs) : FIntervalMs(intervalMs), FLateMs(1)
{
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(intervalMs);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
        const long long now = NowNs();
        // Due one interval after the tick before it.
        if (FLastNs != 0)
            FLateMs[size_t(FPhase)].push_back(std::max(0.0, (now - FLastNs) / 1e6 - FIntervalMs));
        FLastNs = now;
    });
    FTimer.start();
}

// Grows the per-phase lists so that any phase set here can be recorded into.
void TTickMeter::SetPhase(int phase)
{
    FPhase = phase;
    if (FLateMs.size() <= size_t(phase))
        FLateMs.resize(size_t(phase) + 1);
}

// A phase never set reads as 0 here, in MedianMs and in Ticks.
double TTickMeter::WorstMs(int phase) const
{
    return size_t(phase) < FLateMs.size() ? Max(FLateMs[size_t(phase)]) : 0;
}

double TTickMeter::MedianMs(int phase) const
{
    return size_t(phase) < FLateMs.size() ? Median(FLateMs[size_t(phase)]) : 0;
}

int TTickMeter::Ticks(int phase) const
{
    return size_t(phase) < FLateMs.size() ? int(FLateMs[size_t(phase)].size()) : 0;
}

// Each socket has its own buffer, and Append gives back only the complete messages received so
// far. Each message is written back unchanged, so partial reads are never echoed. A buffer is
// dropped and its socket deleted later when the peer disconnects.
TEchoServer::TEchoServer(int backlog)
{
    FServer.setListenBacklogSize(backlog);
    FServer.setMaxPendingConnections(65535);
    QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = FServer.nextPendingConnection()) {
            ++Accepted;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                for (const QByteArray& message : FBuffers[socket].Append(socket->readAll()))
                    socket->write(message);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                FBuffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
    check(FServer.listen(QHostAddress::LocalHost, 0), "start the echo server");
}

// The context object lives on FThread. Sockets parented to it, and work posted to it, run on that
// thread and not the caller's.
TLoadClients::TLoadClients()
{
    FContext = new QObject;
    FContext->moveToThread(&FThread);
    FThread.start();
}

// The sockets are torn down on their own thread, and the caller waits for it. Each is disconnected
// from the context's handlers first, so abort does not count errors or closes. FContext is deleted
// only after the thread has stopped.
TLoadClients::~TLoadClients()
{
    QMetaObject::invokeMethod(
        FContext,
        [this] {
            for (auto& client : FClients) {
                client->Socket->disconnect(FContext);
                client->Socket->abort();
                delete client->Socket;
            }
            FClients.clear();
        },
        Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
    delete FContext;
}

void TLoadClients::Post(std::function<void()> work)
{
    QMetaObject::invokeMethod(FContext, std::move(work), Qt::QueuedConnection);
}

// Done is cleared on the caller's thread before the work is posted, so a wait that starts right
// away cannot see the previous run's value. Every socket sends onConnect, if it is not empty, as
// soon as it connects.
void TLoadClients::Open(quint16 port, int count, const QByteArray& onConnect)
{
    Done = false;
    Post([this, port, count, onConnect] {
        FPort = port;
        FOnConnect = onConnect;
        for (int i = 0; i < count; ++i)
            AddClient();
    });
}

// Clients are held by unique_ptr, so the TClient pointer captured by the handlers stays valid as
// FClients grows. A close by the peer is not counted as an error. Done is set when every client
// has disconnected.
void TLoadClients::AddClient()
{
    FClients.push_back(std::make_unique<TClient>());
    TClient* client = FClients.back().get();
    client->Socket = new QTcpSocket(FContext);
    QTcpSocket* socket = client->Socket;
    QObject::connect(socket, &QTcpSocket::connected, FContext, [this, client] {
        client->ConnectedNs = NowNs();
        if (!FOnConnect.isEmpty())
            client->Socket->write(FOnConnect);
        ++Connected;
    });
    QObject::connect(socket, &QTcpSocket::readyRead, FContext, [this, client] { ClientRead(*client); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, FContext,
                     [this](QAbstractSocket::SocketError error) {
                         if (error != QAbstractSocket::RemoteHostClosedError)
                             ++Errors;
                     });
    QObject::connect(socket, &QTcpSocket::disconnected, FContext, [this] {
        if (++FClosed == int(FClients.size()))
            Done = true;
    });
    client->StartNs = NowNs();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), FPort);
}

// Only complete replies count. The first one stamps the client's first reply, and the last one is
// kept under a mutex for LastReply on the main thread. In round-trip mode each reply sends the
// next request until the client has sent FPerClient, and reaching FExpected replies stamps the end
// and leaves the mode.
void TLoadClients::ClientRead(TClient& client)
{
    const QList<QByteArray> replies = client.Buffer.Append(client.Socket->readAll());
    if (replies.isEmpty())
        return;
    if (client.FirstReplyNs == 0) {
        client.FirstReplyNs = NowNs();
        LastFirstReplyNs = client.FirstReplyNs;
        ++Replied;
    }
    {
        std::lock_guard lock(FLastReplyLock);
        FLastReply = replies.last();
    }
    if (!FRoundTrips)
        return;
    for (qsizetype i = 0; i < replies.size(); ++i) {
        if (client.Sent < FPerClient) {
            client.Socket->write(FMessage);
            ++client.Sent;
        }
        if (++Replies == FExpected) {
            LastReplyNs = NowNs();
            FRoundTrips = false;
            Done = true;
        }
    }
}

QByteArray TLoadClients::LastReply() const
{
    std::lock_guard lock(FLastReplyLock);
    return FLastReply;
}

// Runs on the client thread while the caller waits. Each time is in ms from the client's StartNs,
// with -1 where the stamp was never set.
std::vector<double> TLoadClients::Times(long long TClient::*end)
{
    std::vector<double> times;
    QMetaObject::invokeMethod(
        FContext,
        [&] {
            for (const auto& client : FClients)
                times.push_back((*client).*end ? ((*client).*end - client->StartNs) / 1e6 : -1);
        },
        Qt::BlockingQueuedConnection);
    return times;
}

std::vector<double> TLoadClients::ConnectMs()
{
    return Times(&TClient::ConnectedNs);
}

std::vector<double> TLoadClients::FirstReplyMs()
{
    return Times(&TClient::FirstReplyNs);
}

void TLoadClients::RoundTrips(const QByteArray& message, int perClient)
{
    Done = false;
    Post([this, message, perClient] {
        FMessage = message;
        FPerClient = perClient;
        // Replies keeps counting across runs, so the target is relative to it. With 1,000 replies
        // already counted and 50 clients at 600 each, the run ends at 31,000.
        FExpected = Replies + (long long)(FClients.size()) * perClient;
        FRoundTrips = true;
        FirstSentNs = NowNs();
        for (auto& client : FClients) {
            // The first request of each client is written here, so Sent starts at 1.
            client->Sent = 1;
            client->Socket->write(FMessage);
        }
    });
}

// Writes every message without waiting for replies. Done marks that the writes were issued and
// flushed, not that anything was answered.
void TLoadClients::Blast(const QByteArray& message, int perClient)
{
    Done = false;
    Post([this, message, perClient] {
        FirstSentNs = NowNs();
        for (int i = 0; i < perClient; ++i)
            for (auto& client : FClients)
                client->Socket->write(message);
        for (auto& client : FClients)
            client->Socket->flush();
        Done = true;
    });
}

// FClosed is reset so that the disconnected handlers set Done when every client has closed.
// ClosingNs marks when the closes were asked for.
void TLoadClients::CloseAll()
{
    Done = false;
    Post([this] {
        ClosingNs = NowNs();
        FClosed = 0;
        for (auto& client : FClients)
            client->Socket->disconnectFromHost();
    });
}

// Arguments are read in pairs from the first, each flag followed by its value. Rounds is at least
// 1, and unknown flags leave the defaults.
TRowsAndRounds ReadRowsAndRounds(int argc, char* argv[], int rows, int rounds)
{
    TRowsAndRounds read{rows, rounds};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rows") == 0)
            read.Rows = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            read.Rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    return read;
}

namespace {

// Only the kind and the three names are set. The other fields keep TSocketInfo's defaults.
QByteArray SampleMessage(TMessageKind kind)
{
    TSocketInfo info;
    info.Kind = kind;
    info.DBName = QStringLiteral("001");
    info.AccName = QStringLiteral("财务例子账");
    info.LoginUser = QStringLiteral("系统管理员");
    return SocketMessage::Encode(info);
}

} // namespace

QByteArray SampleAnnouncement()
{
    return SampleMessage(mkLoginAnnouncement);
}

QByteArray SampleCredentialsRequest()
{
    return SampleMessage(mkCredentialsRequest);
}
