// The client service's figures with a login log of 1,000,000 rows against the same with an empty log:
// connections accepted per second (200 at once), kind-2 announcements recorded per second (each of the
// 200 sends 25 at once; only rows found in T_ClientLog count) and leaves per second (all 200 close; a
// leave counts when its rows are closed in the table). Baselines on the same table, with the service idle:
// the login log's inserting batch written directly through the SQL layer, one commit a row and all in
// one transaction; and the login log's own calls (its writer) without the service and the network.
// Rows are counted from a thread and connection of their own. Both logs run side by side, their rounds
// alternating; medians of the rounds.
#include "ServiceBench.h"

#include "client/LoginLog.h"
#include "client/ServerSocket.h"
#include "client/SocketInfo.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int Connections = 200;
constexpr int PerClient = 25;
constexpr int Total = Connections * PerClient;
constexpr int TimeoutMs = 60000;
// A baseline that commits each row on its own stops here, so that a slow disk cannot make the run long.
constexpr int BaselineBudgetMs = 1000;
constexpr int BaselineRounds = 3;
constexpr double AimRatio = 1.5;

const std::string OpenFromClients =
    "select count(*) from T_ClientLog where Closed=0 and MashineIP='127.0.0.1'";

// The login log's inserting batch, as the service writes it for one announcement.
std::string InsertBatch(const std::string& address, int port)
{
    return " declare @MaxID int  select @MaxID = ISNULL(max(KeyID),0)+1 from T_ClientLog  insert into "
           "T_ClientLog(KeyID, MashineIP, MashineName, ConnectPort, DBName,AccName, LoginUser, LoginTime, "
           "Closed) values( @MaxID,'" +
           address + "','localhost'," + std::to_string(port) +
           ",'001','财务例子账','系统管理员', GetDate(), 0) ";
}

long long Count(sqlserver::Connection& db, const std::string& sql)
{
    sqlserver::Recordset rows;
    check(db.openQuery(sql, rows) && !rows.eof(), sql + ": " + db.lastError());
    return rows.field(size_t(0)).toInt();
}

// The open rows of a baseline's address are closed again, as its connections would close them.
void CloseRows(sqlserver::Connection& db, const std::string& address)
{
    check(db.execute("update T_ClientLog set LogoutTime=GetDate(), Closed=1 where MashineIP='" + address +
                     "' and Closed=0"),
          db.lastError());
}

// Inserting batches written directly, each committed on its own or all in one transaction; per second.
double Direct(sqlserver::Connection& db, bool oneTransaction)
{
    const std::string address = oneTransaction ? "127.0.0.2" : "127.0.0.3";
    const auto t0 = Clock::now();
    int done = 0;
    if (oneTransaction)
        check(db.beginTrans(), db.lastError());
    while (done < Total && (oneTransaction || secondsSince(t0) * 1000 < BaselineBudgetMs)) {
        check(db.execute(InsertBatch(address, 40000 + done % Connections)), db.lastError());
        ++done;
    }
    if (oneTransaction)
        check(db.commitTrans(), db.lastError());
    const double seconds = secondsSince(t0);
    check(Count(db, "select count(*) from T_ClientLog where Closed=0 and MashineIP='" + address + "'") ==
              done,
          "every direct insert is in the table");
    CloseRows(db, address);
    return done / seconds;
}

// The login log's own calls for the announcements, as the service makes them, without the service or the
// network: the writer's work until the last row is in the table; per second.
double WriterAlone(TServiceUnderTest& service, sqlserver::Connection& db)
{
    TLoginLog& log = service.Server().Log;
    TSocketInfo info;
    info.Kind = mkLoginAnnouncement;
    info.DBName = QStringLiteral("001");
    info.AccName = QStringLiteral("财务例子账");
    info.LoginUser = QStringLiteral("系统管理员");
    const QString address = QStringLiteral("127.0.0.4");
    const QString host = QStringLiteral("localhost");
    const auto t0 = Clock::now();
    for (int i = 0; i < Total; ++i)
        log.RecordLogin(address, host, 40000 + i % Connections, info);
    check(log.Flush(TimeoutMs), "the login log writes its rows");
    const double seconds = secondsSince(t0);
    check(Count(db, "select count(*) from T_ClientLog where Closed=0 and MashineIP='127.0.0.4'") == Total,
          "every row of the login log is in the table");
    CloseRows(db, "127.0.0.4");
    return Total / seconds;
}

struct TSide
{
    explicit TSide(int rows)
        : Service(TServiceOptions{.LogRows = rows}), Watcher(Service.Instance(), "VEVOREraVudo"),
          Direct(Service.Instance().connect("VEVOREraVudo")), Rows(rows)
    {}

    TServiceUnderTest Service;
    TTableWatcher Watcher;
    std::unique_ptr<sqlserver::Connection> Direct;
    int Rows;
    std::vector<double> Connects, Announcements, Leaves, PerRow, OneTransaction, Writer;
};

void ServiceRound(TSide& side, const QByteArray& announcement)
{
    TServiceUnderTest& service = side.Service;
    TTableWatcher& watcher = side.Watcher;
    TLoadClients clients;
    const int acceptedBefore = service.Accepted;
    const long long connectStart = NowNs();
    clients.Open(service.Port(), Connections);
    check(WaitFor([&] { return service.Accepted - acceptedBefore == Connections; }, TimeoutMs),
          "the service accepts the connections");
    side.Connects.push_back(Connections / ((service.LastAcceptNs - connectStart) / 1e9));
    // The counts after the connections are made before the announcements come.
    RunEvents(100);
    check(service.Server().Log.Flush(TimeoutMs), "the writer is idle");

    watcher.Watch(OpenFromClients, [](long long n) { return n >= Total; });
    clients.Blast(announcement, PerClient);
    check(watcher.Wait(TimeoutMs), "every announcement recorded");
    check(watcher.Value == Total, "one row for each announcement");
    side.Announcements.push_back(Total / ((watcher.ReachedNs - clients.FirstSentNs) / 1e9));

    const int leftBefore = service.Left;
    watcher.Watch(OpenFromClients, [](long long n) { return n == 0; });
    clients.CloseAll();
    check(WaitFor([&] { return service.Left - leftBefore == Connections && watcher.Reached(); }, TimeoutMs),
          "the connections leave and their rows are closed");
    side.Leaves.push_back(Connections / ((watcher.ReachedNs - clients.ClosingNs) / 1e9));
    check(clients.Errors == 0, "no socket errors");
    check(service.Server().Log.Flush(TimeoutMs), "the writer is idle");
}

void BaselineRound(TSide& side)
{
    side.PerRow.push_back(Direct(*side.Direct, false));
    side.OneTransaction.push_back(Direct(*side.Direct, true));
    side.Writer.push_back(WriterAlone(side.Service, *side.Direct));
}

} // namespace

int main(int argc, char* argv[])
{
    const auto [rows, rounds] = ReadRowsAndRounds(argc, argv, 1000000, 7);
    QApplication app(argc, argv);
    const QByteArray announcement = SampleAnnouncement();

    TSide empty(0);
    TSide big(rows);
    AlternateRounds(empty, big, rounds, [&](TSide& side) { ServiceRound(side, announcement); });
    AlternateRounds(empty, big, BaselineRounds, BaselineRound);

    std::printf(
        "client service with a login log of %d rows (filled in %.1f s, indexes made at start in %.2f s) "
        "against an empty one\n",
        rows, big.Service.FillSeconds, big.Service.EnsureTableSeconds);
    std::printf("%d connections at once, each sending %d announcements at once, then all leave; loopback; "
                "medians of %d rounds (baselines %d)\n",
                Connections, PerClient, rounds, BaselineRounds);
    std::printf("  instance files under %s\n", std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::printf("  %-52s %10s %10s %9s   %s\n", "per second (medians)", "empty log", "big log", "big/empty",
                "(ranges: empty, big)");
    bool met = true;
    const auto line = [&](const char* what, const std::vector<double>& e, const std::vector<double>& b,
                          bool aim) {
        const double ratio = Median(b) / Median(e);
        const auto low = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
        std::printf("  %-52s %10.0f %10.0f %9.2f   (%.0f-%.0f, %.0f-%.0f)\n", what, Median(e), Median(b),
                    ratio, low(e), Max(e), low(b), Max(b));
        if (aim)
            met = met && ratio >= 1 / AimRatio;
    };
    line("connections accepted", empty.Connects, big.Connects, true);
    line("announcements recorded (rows in T_ClientLog)", empty.Announcements, big.Announcements, true);
    line("leaves (their rows closed)", empty.Leaves, big.Leaves, true);
    std::printf("  baselines, %d inserting batches on the same table:\n", Total);
    line("  direct, one commit a row", empty.PerRow, big.PerRow, false);
    line("  direct, all in one transaction", empty.OneTransaction, big.OneTransaction, false);
    line("  the login log's writer alone (no service, no network)", empty.Writer, big.Writer, false);
    for (const TSide* side : {&empty, &big})
        std::printf("  %s log: announcements / direct in one transaction %.2f, / one commit a row %.1f, "
                    "/ writer alone %.2f\n",
                    side == &empty ? "empty" : "big",
                    Median(side->Announcements) / Median(side->OneTransaction),
                    Median(side->Announcements) / Median(side->PerRow),
                    Median(side->Announcements) / Median(side->Writer));
    std::printf("  aim, each figure with the big log within %.1fx of the empty log's: %s\n", AimRatio,
                met ? "met" : "not met");
    const int dialogs = empty.Service.DialogsShown() + big.Service.DialogsShown();
    if (dialogs > 0)
        std::printf("  (the service showed %d message(s) during the run)\n", dialogs);
    return 0;
}
