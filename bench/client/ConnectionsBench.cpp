// 1,000 loopback connections held open at once to our client service (on a restored catalogue, wired as
// the program wires it) while the main window's thread stays responsive: a 50 ms timer on that thread
// must be served within 100 ms of its due time. The worst lateness of the timer is measured with no
// connections (the baseline), while the 1,000 connect and while they are held; the aim holds for those.
// The lateness while all 1,000 leave at once is shown besides. With --announce each connection also
// announces a login once it is connected, as a client program does, so that each one writes a row of the
// login log when it comes and closes it when it leaves.
#include "ServiceBench.h"

#include "client/ServerSocket.h"
#include "client/SocketInfo.h"

#include <sys/resource.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int Connections = 1000;
constexpr int TickMs = 50;
constexpr int AllowedLatenessMs = 100;
constexpr int IdleMs = 2000;
constexpr int HeldMs = 2000;
constexpr int TimeoutMs = 20000;
// With --announce every connection commits a row as it comes and as it goes, so a slow disk is waited for.
constexpr int AnnounceTimeoutMs = 60000;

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

// A timer on the main thread; each tick notes how long after its due time it came, by phase.
struct TTickMeter
{
    QTimer Timer;
    long long LastNs = 0;
    TPhase Phase = Idle;
    double WorstMs[PhaseCount] = {};
    std::vector<double> LateMs[PhaseCount];
    int Ticks[PhaseCount] = {};

    TTickMeter()
    {
        Timer.setTimerType(Qt::PreciseTimer);
        Timer.setInterval(TickMs);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            const long long now = NowNs();
            if (LastNs != 0) {
                // Due one interval after the tick before it.
                const double late = std::max(0.0, (now - LastNs) / 1e6 - TickMs);
                WorstMs[Phase] = std::max(WorstMs[Phase], late);
                LateMs[Phase].push_back(late);
                ++Ticks[Phase];
            }
            LastNs = now;
        });
        Timer.start();
    }
    double MedianMs(TPhase phase) const
    {
        std::vector<double> v = LateMs[phase];
        if (v.empty())
            return 0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }
    // Runs the event loop for a while.
    static void Run(int ms)
    {
        const long long until = NowNs() + ms * 1000000LL;
        WaitFor([until] { return NowNs() >= until; }, ms + 1000);
    }
};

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
    // Both ends of every connection live in this process, and the instance's files besides.
    RaiseFileLimit(2 * Connections + 256);
    QApplication app(argc, argv);

    TServiceUnderTest service;
    TSocketInfo info;
    info.Kind = mkLoginAnnouncement;
    info.DBName = QStringLiteral("001");
    info.AccName = QStringLiteral("财务例子账");
    info.LoginUser = QStringLiteral("系统管理员");
    const bool announce = argc > 1 && std::strcmp(argv[1], "--announce") == 0;
    const QByteArray onConnect = announce ? SocketMessage::Encode(info) : QByteArray();
    const int rowsWanted = announce ? Connections : 0;
    const int timeoutMs = announce ? AnnounceTimeoutMs : TimeoutMs;

    TTickMeter meter;
    TTickMeter::Run(IdleMs);

    TLoadClients clients;
    meter.Phase = Connecting;
    const auto connectStart = Clock::now();
    clients.Open(
        service.Port(), Connections, [&] { return service.Accepted.load(); }, 4, onConnect);
    check(WaitFor(
              [&] {
                  return clients.Connected == Connections && service.Accepted == Connections &&
                         service.Scalar("select count(*) from T_ClientLog") >= rowsWanted;
              },
              timeoutMs),
          "open the connections and record their logins");
    const double connectSeconds = secondsSince(connectStart);

    meter.Phase = Held;
    TTickMeter::Run(HeldMs);
    const auto held = service.Socket().Connections().size();
    const int activeMachines = service.Server().Service.ActiveCount();
    const long long openRows = service.Scalar("select count(*) from T_ClientLog where Closed=0");

    meter.Phase = Leaving;
    const auto leaveStart = Clock::now();
    clients.CloseAll();
    check(WaitFor([&] { return clients.Done && service.Socket().Connections().isEmpty(); }, timeoutMs),
          "close the connections");
    const double leaveSeconds = secondsSince(leaveStart);
    const long long stillOpen = service.Scalar("select count(*) from T_ClientLog where Closed=0");
    meter.Timer.stop();
    check(clients.Errors == 0, "no socket errors");

    std::printf("1,000 loopback connections held open%s; a %d ms timer on the main thread, lateness\n",
                announce ? ", each with a login announced" : "", TickMs);
    std::printf("  service held %lld connections, %lld open login rows, active count %d; after leaving %lld "
                "open rows\n",
                (long long)held, openRows, activeMachines, stillOpen);
    std::printf("  connecting took %.2f s, leaving %.2f s\n", connectSeconds, leaveSeconds);
    const double base = std::max(meter.WorstMs[Idle], 0.01);
    bool ok = true;
    for (int phase = Idle; phase < PhaseCount; ++phase) {
        std::printf("  %-17s: worst %7.2f ms, median %6.2f ms over %3d ticks", PhaseNames[phase],
                    meter.WorstMs[phase], meter.MedianMs(TPhase(phase)), meter.Ticks[phase]);
        if (phase != Idle)
            std::printf("  (ratio to no connections: %.1f)", meter.WorstMs[phase] / base);
        std::printf("\n");
        if (phase != Leaving)
            ok = ok && meter.WorstMs[phase] <= AllowedLatenessMs;
    }
    std::printf("  every tick within %d ms of its due time while connecting and held: %s\n",
                AllowedLatenessMs, ok ? "yes" : "no");
    if (service.DialogsShown() > 0)
        std::printf("  (the service showed %d message(s) during the run)\n", service.DialogsShown());
    check(held == Connections, "all connections held at once");
    return 0;
}
