// The window thread's longest stall while 100 clients connect, each announcing a login, and then all
// leave, with a login log of 100,000 rows against the same with an empty log. A 5 ms timer on the window
// thread notes how late each tick comes; the clients run on a thread of their own, and the rows are
// counted from another thread on a connection of its own, so that nothing of the benchmark waits on the
// window thread or holds it up. The service runs as the program wires it, its main window shown
// (offscreen). Both logs run side by side: a warm-up round on each, then rounds alternating between them;
// the figures are the medians of the rounds' worst lateness.
#include "ServiceBench.h"

#include "client/ServerSocket.h"
#include "client/SocketInfo.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int Clients = 100;
constexpr int TickMs = 5;
constexpr int IdleMs = 500;
// After the last row is written, the counts and the window's refresh may still follow.
constexpr int TailMs = 200;
constexpr int TimeoutMs = 30000;
constexpr double AimMs = 50;

enum TPhase
{
    Idle,
    Arriving,
    Leaving,
    PhaseCount
};
const char* const PhaseNames[PhaseCount] = {"no clients", "100 connect and announce", "100 leave"};

struct TRound
{
    double WorstMs[PhaseCount] = {};
    double ArriveSeconds = 0;
    double LeaveSeconds = 0;
};

struct TLogFigures
{
    int Rows = 0;
    double FillSeconds = 0;
    double EnsureSeconds = 0;
    TRound WarmUp;
    std::vector<TRound> Rounds;
    int Dialogs = 0;

    std::vector<double> Worst(int phase) const
    {
        std::vector<double> v;
        for (const TRound& round : Rounds)
            v.push_back(round.WorstMs[phase]);
        return v;
    }
    // A round's longest stall while clients come or go.
    std::vector<double> Longest() const
    {
        std::vector<double> v;
        for (const TRound& round : Rounds)
            v.push_back(std::max(round.WorstMs[Arriving], round.WorstMs[Leaving]));
        return v;
    }
};

TRound OneRound(TServiceUnderTest& service, TTableWatcher& watcher, const QByteArray& announcement)
{
    static const std::string openRows =
        "select count(*) from T_ClientLog where Closed=0 and MashineIP='127.0.0.1'";
    TRound round;
    TTickMeter meter(TickMs);
    RunEvents(IdleMs);

    TLoadClients clients;
    const int acceptedBefore = service.Accepted;
    watcher.Watch(openRows, [](long long rows) { return rows >= Clients; });
    meter.SetPhase(Arriving);
    const long long arriveStart = NowNs();
    clients.Open(service.Port(), Clients, announcement);
    check(
        WaitFor([&] { return service.Accepted - acceptedBefore == Clients && watcher.Reached(); }, TimeoutMs),
        "the clients connect and their logins are recorded");
    round.ArriveSeconds = (watcher.ReachedNs - arriveStart) / 1e9;
    check(watcher.Value == Clients, "one row for each login");
    RunEvents(TailMs);

    const int leftBefore = service.Left;
    watcher.Watch(openRows, [](long long rows) { return rows == 0; });
    meter.SetPhase(Leaving);
    clients.CloseAll();
    check(WaitFor([&] { return service.Left - leftBefore == Clients && watcher.Reached(); }, TimeoutMs),
          "the clients leave and their rows are closed");
    round.LeaveSeconds = (watcher.ReachedNs - clients.ClosingNs) / 1e9;
    RunEvents(TailMs);
    meter.Stop();
    check(clients.Errors == 0, "no socket errors");
    for (int phase = Idle; phase < PhaseCount; ++phase)
        round.WorstMs[phase] = meter.WorstMs(phase);
    return round;
}

struct TSide
{
    explicit TSide(int rows)
        : Service(TServiceOptions{.LogRows = rows}), Watcher(Service.Instance(), "VEVOREraVudo")
    {
        Figures.Rows = rows;
        Figures.FillSeconds = Service.FillSeconds;
        Figures.EnsureSeconds = Service.EnsureTableSeconds;
    }

    TServiceUnderTest Service;
    TTableWatcher Watcher;
    TLogFigures Figures;
};

void Print(const TLogFigures& f)
{
    std::printf("login log of %d rows (filled in %.1f s, its indexes made at start in %.2f s):\n", f.Rows,
                f.FillSeconds, f.EnsureSeconds);
    for (int phase = Idle; phase < PhaseCount; ++phase)
        std::printf(
            "  %-26s: worst lateness %6.2f ms (median of %zu rounds; max %6.2f ms; warm-up %6.2f ms)\n",
            PhaseNames[phase], Median(f.Worst(phase)), f.Rounds.size(), Max(f.Worst(phase)),
            f.WarmUp.WorstMs[phase]);
    std::vector<double> arrive, leave;
    for (const TRound& round : f.Rounds) {
        arrive.push_back(round.ArriveSeconds);
        leave.push_back(round.LeaveSeconds);
    }
    std::printf("  all rows written %.3f s after the first connect, all closed %.3f s after the first leave "
                "(medians)\n",
                Median(arrive), Median(leave));
    if (f.Dialogs > 0)
        std::printf("  (the service showed %d message(s) during the run)\n", f.Dialogs);
}

} // namespace

int main(int argc, char* argv[])
{
    const auto [rows, rounds] = ReadRowsAndRounds(argc, argv, 100000, 5);
    QApplication app(argc, argv);

    const QByteArray announcement = SampleAnnouncement();

    TSide emptySide(0);
    TSide bigSide(rows);
    AlternateRounds(emptySide, bigSide, 1, [&](TSide& side) {
        side.Figures.WarmUp = OneRound(side.Service, side.Watcher, announcement);
    });
    AlternateRounds(emptySide, bigSide, rounds, [&](TSide& side) {
        side.Figures.Rounds.push_back(OneRound(side.Service, side.Watcher, announcement));
    });
    emptySide.Figures.Dialogs = emptySide.Service.DialogsShown();
    bigSide.Figures.Dialogs = bigSide.Service.DialogsShown();
    const TLogFigures& empty = emptySide.Figures;
    const TLogFigures& big = bigSide.Figures;

    std::printf(
        "window thread's lateness (a %d ms timer) while %d clients connect, announce a login and leave\n",
        TickMs, Clients);
    Print(empty);
    Print(big);
    const double bigLongest = Median(big.Longest());
    const double emptyLongest = Median(empty.Longest());
    std::printf("longest stall while clients come or go: %d rows %.2f ms, empty log %.2f ms, ratio %.2f "
                "(medians)\n",
                rows, bigLongest, emptyLongest, bigLongest / std::max(emptyLongest, 0.01));
    std::printf("aim of under %.0f ms with %d rows met: %s\n", AimMs, rows,
                bigLongest < AimMs ? "yes" : "no");
    return 0;
}
