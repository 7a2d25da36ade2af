// Kind-2 announcements recorded per second: 50 loopback connections each send 40 announcements at once
// to our client service (on a restored catalogue, wired as the program wires it); the run ends when the
// last row is in T_ClientLog, and only rows found there by a query count. The baseline is the same
// number of the login log's inserting batches written directly through the SQL layer's connection, in
// autocommit as the service writes them, into another copy of the same catalogue; a second baseline adds
// the count of machines that the service runs after each announcement, and a third the login log's own
// calls for each announcement without the service and the network. The instance lives under TMPDIR, so
// its disk's commit time is part of every figure.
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
constexpr int TimeoutMs = 25000;
constexpr int StallMs = 3000;
constexpr int PollMs = 10;

// The login log's inserting batch, as the service writes it for one announcement.
std::string InsertBatch(int port)
{
    return " declare @MaxID int  select @MaxID = ISNULL(max(KeyID),0)+1 from T_ClientLog  insert into "
           "T_ClientLog(KeyID, MashineIP, MashineName, ConnectPort, DBName,AccName, LoginUser, LoginTime, "
           "Closed) values( @MaxID,'127.0.0.1','localhost'," +
           std::to_string(port) + ",'001','财务例子账','系统管理员', GetDate(), 0) ";
}

double Direct(const BenchInstance& instance, const std::string& database, bool withCount)
{
    auto db = instance.connect(database);
    const auto t0 = Clock::now();
    for (int i = 0; i < Total; ++i) {
        check(db->execute(InsertBatch(40000 + i % Connections)), db->lastError());
        if (withCount) {
            sqlserver::Recordset rows;
            check(db->openQuery("select distinct MashineIP from T_ClientLog where Closed=0", rows),
                  db->lastError());
        }
    }
    const double seconds = secondsSince(t0);
    sqlserver::Recordset rows;
    check(db->openQuery("select count(*) from T_ClientLog", rows) &&
              rows.field(size_t(0)).toString() == std::to_string(Total),
          "every direct insert is in the table");
    return Total / seconds;
}

// The login log's own calls for each announcement, as the service makes them, without the service or the
// network: the row, then the count of machines.
double LoginLogAlone(const QString& database)
{
    TLinkData link{sqlserver::createLocalConnection, [] { return QString(); }};
    TLoginLog log{link};
    check(link.ConnectAccListDB(QStringLiteral("."), database, QStringLiteral("bench")),
          "connect to " + database.toStdString());
    TSocketInfo info;
    info.Kind = 2;
    info.DBName = QStringLiteral("001");
    info.AccName = QStringLiteral("财务例子账");
    info.LoginUser = QStringLiteral("系统管理员");
    const QString address = QStringLiteral("127.0.0.1");
    const QString host = QStringLiteral("localhost");
    const auto t0 = Clock::now();
    for (int i = 0; i < Total; ++i) {
        log.RecordLogin(address, host, 40000 + i % Connections, info);
        int machines = 0;
        QString error;
        check(log.CountActiveMachines(machines, error), error.toStdString());
    }
    const double seconds = secondsSince(t0);
    sqlserver::Recordset rows;
    check(link.AccListDB().openQuery("select count(*) from T_ClientLog", rows) &&
              rows.field(size_t(0)).toString() == std::to_string(Total),
          "every row of the login log is in the table");
    return Total / seconds;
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

    const double direct = Direct(service.Instance(), inserts.toStdString(), false);
    const double directWithCount = Direct(service.Instance(), insertsAndCount.toStdString(), true);
    const double alone = LoginLogAlone(loginLog);

    TSocketInfo info;
    info.Kind = 2;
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
    long long doneNs = 0;
    long long lastPollNs = 0;
    long long lastProgressNs = NowNs();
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
                doneNs = now;
            }
            return recorded >= Total || now - lastProgressNs > StallMs * 1000000LL;
        },
        TimeoutMs);
    const long long present = service.Scalar("select count(*) from T_ClientLog where MashineIP='127.0.0.1' "
                                             "and DBName='001' and Closed=0");
    const double seconds = (doneNs - clients.FirstSentNs) / 1e9;
    const double ours = present / seconds;

    clients.CloseAll();
    check(WaitFor([&] { return clients.Done.load(); }, 10000), "close the connections");
    check(WaitFor([&] { return service.Socket().Connections().isEmpty(); }, 10000),
          "the service saw them leave");
    check(clients.Errors == 0, "no socket errors");

    std::printf("kind-2 announcements recorded per second, %d connections x %d announcements, loopback\n",
                Connections, PerClient);
    std::printf("  instance files under %s (each announcement is one committed transaction there)\n",
                service.Instance().root.c_str());
    std::printf("  rows present in T_ClientLog: %lld of %d, in %.3f s\n", present, Total, seconds);
    std::printf("  client service                 : %8.0f /s (aim >= 2000)\n", ours);
    std::printf("  direct inserts, SQL layer      : %8.0f /s\n", direct);
    std::printf("  direct inserts + machine count : %8.0f /s\n", directWithCount);
    std::printf("  login log calls, no network    : %8.0f /s\n", alone);
    std::printf("  ratio service/direct inserts: %.2f\n", ours / direct);
    std::printf("  ratio service/direct inserts + count: %.2f\n", ours / directWithCount);
    if (service.DialogsShown() > 0)
        std::printf("  (the service showed %d message(s) during the run)\n", service.DialogsShown());
    return present == Total ? 0 : 1;
}
