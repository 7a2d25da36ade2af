// 1,000 loopback connections held open at once to our client service (on a restored catalogue whose login
// log holds 100,000 rows, wired as the program wires it) while the main window's thread stays responsive:
// a 5 ms timer on that thread must be served within 100 ms of its due time. The worst lateness of the
// timer is measured with no connections (the baseline), while the 1,000 connect (all at once) and while
// they are held; the aim holds for those. The lateness while all 1,000 leave at once is shown besides.
// With --announce each connection also announces a login once it is connected, as a client program does,
// so that each one writes a row of the login log when it comes and closes it when it leaves. The rows are
// counted from a thread and connection of their own, so that counting them does not hold up the thread
// measured.
#include "ServiceBench.h"

#include "client/ServerSocket.h"
#include "client/SocketInfo.h"

#include <sys/resource.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int Connections = 1000;
constexpr int TickMs = 5;
// After the last row is written or closed, the counts and the window's refresh may still follow.
constexpr int TailMs = 200;
constexpr int AllowedLatenessMs = 100;
constexpr int IdleMs = 2000;
constexpr int HeldMs = 2000;
constexpr int TimeoutMs = 60000;

enum TPhase
{
    Idle,
    Connecting,
    Held,
    Leaving,
    PhaseCount
};
const char* const PhaseNames[PhaseCount] = {"no connections", "1,000 connecting", "1,000 held",
                                            "1,000 leaving"};

void RaiseFileLimit(rlim_t wanted)
{
    rlimit limit{};
    check(getrlimit(RLIMIT_NOFILE, &limit) == 0, "read the file-descriptor limit");
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    check(setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted,
          "raise the file-descriptor limit to " + std::to_string(wanted) + " (the hard limit is " +
              std::to_string(limit.rlim_max) + ")");
}

} // namespace

int main(int argc, char* argv[])
{
    bool announce = false;
    int rows = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--announce") == 0)
            announce = true;
        else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc)
            rows = std::atoi(argv[++i]);
    }
    // Both ends of every connection live in this process, and the instance's files besides.
    RaiseFileLimit(2 * Connections + 256);
    QApplication app(argc, argv);

    TServiceOptions options;
    options.LogRows = rows;
    TServiceUnderTest service(options);
    TTableWatcher watcher(service.Instance(), "VEVOREraVudo");
    TSocketInfo info;
    info.Kind = mkLoginAnnouncement;
    info.DBName = QStringLiteral("001");
    info.AccName = QStringLiteral("财务例子账");
    info.LoginUser = QStringLiteral("系统管理员");
    const QByteArray onConnect = announce ? SocketMessage::Encode(info) : QByteArray();
    const std::string openRows = "select count(*) from T_ClientLog where Closed=0 and MashineIP='127.0.0.1'";

    TTickMeter meter(TickMs);
    RunEvents(IdleMs);

    TLoadClients clients;
    meter.SetPhase(Connecting);
    watcher.Watch(openRows, [&](long long n) { return n >= (announce ? Connections : 0); });
    const auto connectStart = Clock::now();
    clients.Open(service.Port(), Connections, onConnect);
    check(WaitFor(
              [&] {
                  return clients.Connected == Connections && service.Accepted == Connections &&
                         watcher.Reached();
              },
              TimeoutMs),
          "open the connections and record their logins");
    const double connectSeconds = secondsSince(connectStart);
    RunEvents(TailMs);

    meter.SetPhase(Held);
    RunEvents(HeldMs);
    const auto held = service.Socket().Connections().size();
    const int activeMachines = service.Server().Service.ActiveCount();
    const long long openAfterConnect = watcher.Value;

    meter.SetPhase(Leaving);
    watcher.Watch(openRows, [](long long n) { return n == 0; });
    const auto leaveStart = Clock::now();
    clients.CloseAll();
    check(
        WaitFor([&] { return clients.Done && service.Socket().Connections().isEmpty() && watcher.Reached(); },
                TimeoutMs),
        "close the connections and their rows");
    const double leaveSeconds = secondsSince(leaveStart);
    RunEvents(TailMs);
    meter.Stop();
    check(clients.Errors == 0, "no socket errors");

    std::printf("1,000 loopback connections held open%s, a login log of %d rows; a %d ms timer on the main "
                "thread, lateness\n",
                announce ? ", each with a login announced" : "", rows, TickMs);
    std::printf("  service held %lld connections, %lld open login rows of theirs, active count %d\n",
                (long long)held, openAfterConnect, activeMachines);
    std::printf("  connecting (and their rows written) took %.2f s, leaving (and their rows closed) %.2f s\n",
                connectSeconds, leaveSeconds);
    const double base = std::max(meter.WorstMs(Idle), 0.01);
    bool ok = true;
    for (int phase = Idle; phase < PhaseCount; ++phase) {
        std::printf("  %-17s: worst %7.2f ms, median %6.2f ms over %3d ticks", PhaseNames[phase],
                    meter.WorstMs(phase), meter.MedianMs(phase), meter.Ticks(phase));
        if (phase != Idle)
            std::printf("  (ratio to no connections: %.1f)", meter.WorstMs(phase) / base);
        std::printf("\n");
        if (phase != Leaving)
            ok = ok && meter.WorstMs(phase) <= AllowedLatenessMs;
    }
    std::printf("  every tick within %d ms of its due time while connecting and held: %s\n",
                AllowedLatenessMs, ok ? "yes" : "no");
    if (service.DialogsShown() > 0)
        std::printf("  (the service showed %d message(s) during the run)\n", service.DialogsShown());
    check(held == Connections, "all connections held at once");
    return 0;
}
