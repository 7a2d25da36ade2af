// Kind-2 announcements recorded per second: 50 loopback connections each send 40 announcements at once
// to our client service (on a restored catalogue, wired as the program wires it, its window shown); the
// run ends when the last row is in T_ClientLog, or at a time budget, and only rows found there by a query
// count. The baseline is the login log's inserting batch written directly through the SQL layer's
// connection, in autocommit as the service writes it, into another copy of the same catalogue; a second
// baseline adds the count of machines that the service runs after each announcement, and a third makes
// the login log's own calls for each announcement without the service and the network. The instance
// lives under TMPDIR, so the commit time of that disk is part of every figure.
#include "ServiceBench.h"

#include "client/LoginLog.h"
#include "client/ServerSocket.h"
#include "client/SocketInfo.h"
#include "database/LinkData.h"

#include <QApplication>
#include <cstdio>
#include <string>

namespace {

constexpr int Connections = 50;
constexpr int PerClient = 40;
constexpr int Total = Connections * PerClient;
// Time budgets, so that a slow disk (the baselines commit every row) cannot make the run long:
// a side that has not finished by then is measured on what it did.
constexpr int ServiceBudgetMs = 12000;
constexpr int BaselineBudgetMs = 4000;
constexpr int PollMs = 10;

struct TRate
{
    double PerSecond = 0;
    long long Done = 0;
    double Seconds = 0;
};

TRate Rate(long long done, double seconds)
{
    return {seconds > 0 ? done / seconds : 0, done, seconds};
}

// The login log's inserting batch, as the service writes it for one announcement.
std::string InsertBatch(int port)
{
    return " declare @MaxID int  select @MaxID = ISNULL(max(KeyID),0)+1 from T_ClientLog  insert into "
           "T_ClientLog(KeyID, MashineIP, MashineName, ConnectPort, DBName,AccName, LoginUser, LoginTime, "
           "Closed) values( @MaxID,'127.0.0.1','localhost'," +
           std::to_string(port) + ",'001','财务例子账','系统管理员', GetDate(), 0) ";
}

TRate Direct(const BenchInstance& instance, const std::string& database, bool withCount)
{
    auto db = instance.connect(database);
    const auto t0 = Clock::now();
    int done = 0;
    while (done < Total && secondsSince(t0) * 1000 < BaselineBudgetMs) {
        check(db->execute(InsertBatch(40000 + done % Connections)), db->lastError());
        if (withCount) {
            sqlserver::Recordset rows;
            check(db->openQuery("select distinct MashineIP from T_ClientLog where Closed=0", rows),
                  db->lastError());
        }
        ++done;
    }
    const double seconds = secondsSince(t0);
    sqlserver::Recordset rows;
    check(db->openQuery("select count(*) from T_ClientLog", rows) &&
              rows.field(size_t(0)).toString() == std::to_string(done),
          "every direct insert is in the table");
    return Rate(done, seconds);
}

// The login log's own calls for each announcement, as the service makes them, without the service or the
// network: the row, then the count of machines.
TRate LoginLogAlone(const QString& database)
{
    TLinkData link{sqlserver::createLocalConnection, [] { return QString(); }};
    TLoginLog log{link};
    check(link.ConnectAccListDB(QStringLiteral("."), database, QStringLiteral("bench")),
          "connect to " + database.toStdString());
    TSocketInfo info;
    info.Kind = mkLoginAnnouncement;
    info.DBName = QStringLiteral("001");
    info.AccName = QStringLiteral("财务例子账");
    info.LoginUser = QStringLiteral("系统管理员");
    const QString address = QStringLiteral("127.0.0.1");
    const QString host = QStringLiteral("localhost");
    const auto t0 = Clock::now();
    int done = 0;
    while (done < Total && secondsSince(t0) * 1000 < BaselineBudgetMs) {
        log.RecordLogin(address, host, 40000 + done % Connections, info);
        ++done;
    }
    check(log.Flush(60000), "the log writes its rows");
    const double seconds = secondsSince(t0);
    sqlserver::Recordset rows;
    check(link.AccListDB().openQuery("select count(*) from T_ClientLog", rows) &&
              rows.field(size_t(0)).toString() == std::to_string(done),
          "every row of the login log is in the table");
    return Rate(done, seconds);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    const QString inserts = QStringLiteral("BenchInserts");
    const QString insertsAndCount = QStringLiteral("BenchInsertsCount");
    const QString loginLog = QStringLiteral("BenchLoginLog");
    TServiceUnderTest service({inserts, insertsAndCount, loginLog});
    check(service.Scalar("select count(*) from T_ClientLog") == 0, "the login log starts empty");

    TSocketInfo info;
    info.Kind = mkLoginAnnouncement;
    info.DBName = QStringLiteral("001");
    info.AccName = QStringLiteral("财务例子账");
    info.LoginUser = QStringLiteral("系统管理员");
    const QByteArray announcement = SocketMessage::Encode(info);

    TLoadClients clients;
    clients.Open(
        service.Port(), Connections, [&] { return service.Accepted.load(); }, 4);
    check(WaitFor([&] { return clients.Connected == Connections && service.Accepted == Connections; }, 10000),
          "open the connections");

    // Progress is read from the table itself, at most every PollMs, on the service's own thread.
    long long recorded = 0;
    long long lastProgressNs = NowNs();
    long long lastPollNs = 0;
    clients.Blast(announcement, PerClient);
    WaitFor(
        [&] {
            const long long now = NowNs();
            if (now - lastPollNs < PollMs * 1000000LL)
                return false;
            lastPollNs = now;
            const long long rows = service.Scalar("select ISNULL(max(KeyID),0) from T_ClientLog");
            if (rows != recorded) {
                recorded = rows;
                lastProgressNs = now;
            }
            return recorded >= Total;
        },
        ServiceBudgetMs);
    const long long present = service.Scalar("select count(*) from T_ClientLog where MashineIP='127.0.0.1' "
                                             "and DBName='001' and Closed=0");
    const TRate ours = Rate(present, (lastProgressNs - clients.FirstSentNs) / 1e9);
    check(clients.Errors == 0, "no socket errors");
    // Stopping drops the connections unseen, so that what is still unread is not worked through now.
    service.Socket().SetActive(false);

    const TRate direct = Direct(service.Instance(), inserts.toStdString(), false);
    const TRate directWithCount = Direct(service.Instance(), insertsAndCount.toStdString(), true);
    const TRate alone = LoginLogAlone(loginLog);

    const auto line = [](const char* what, const TRate& rate) {
        std::printf("  %-31s: %8.0f /s (%lld in %.2f s)\n", what, rate.PerSecond, rate.Done, rate.Seconds);
    };
    std::printf("kind-2 announcements recorded per second, %d connections x %d announcements, loopback\n",
                Connections, PerClient);
    std::printf("  instance files under %s; the baselines commit each row there on its own\n",
                service.Instance().root.c_str());
    std::printf("  rows present in T_ClientLog: %lld of %d%s\n", present, Total,
                present < Total ? " (stopped at the time budget)" : "");
    line("client service", ours);
    line("direct inserts, SQL layer", direct);
    line("direct inserts + machine count", directWithCount);
    line("login log calls, no network", alone);
    std::printf("  ratio service/direct inserts: %.2f\n", ours.PerSecond / direct.PerSecond);
    std::printf("  ratio service/direct inserts + count: %.2f\n", ours.PerSecond / directWithCount.PerSecond);
    std::printf("  aim of 2,000 recorded per second met: %s\n", ours.PerSecond >= 2000 ? "yes" : "no");
    if (service.DialogsShown() > 0)
        std::printf("  (the service showed %d message(s) during the run)\n", service.DialogsShown());
    return 0;
}
