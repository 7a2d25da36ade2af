// A burst of 200 clients connecting at once, each sending one kind-1 request and waiting for its reply:
// our client service (as the program wires it, its main window shown offscreen, a login log of 100,000
// rows) against an echo server with the same listen backlog on the same kind of event loop, a QTcpServer
// in this process that answers each whole message with its own bytes. The clients run on a thread of their
// own. Rounds alternate echo and service; the rate is 200 over the time from the first connect to the last
// reply, and the ratio is the median of the rounds' ratios. A connection that waited a second or more for
// its connection or its reply was, in all likelihood, dropped from a full accept queue and retried by the
// kernel (its first retry comes after 1 s); those are counted. For comparison the same burst goes once to
// an echo server with a backlog of 5, where they are expected.
#include "ServiceBench.h"

#include "client/ServerSocket.h"
#include "client/SocketInfo.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int Burst = 200;
constexpr int TimeoutMs = 30000;
// The burst against a backlog of 5 is cut off here: the kernel's later retries come after 3, 7, 15 s.
constexpr int ComparisonTimeoutMs = 8000;
constexpr double RetryMs = 1000;

struct TBurst
{
    double PerSecond = 0;
    double Seconds = 0;
    double MedianReplyMs = 0;
    double WorstReplyMs = 0;
    int SlowConnects = 0; // connected after RetryMs or more
    int SlowReplies = 0;  // answered after RetryMs or more
    int Unanswered = 0;   // no reply within the time allowed
};

// A burst; a server that must answer every client fails the run when one is not answered in time, another
// has its clients that were not counted.
TBurst OneBurst(quint16 port, const QByteArray& request, const std::function<bool()>& settled,
                bool mustAnswer = true)
{
    TBurst burst;
    {
        TLoadClients clients;
        const long long start = NowNs();
        clients.Open(port, Burst, request);
        const int timeoutMs = mustAnswer ? TimeoutMs : ComparisonTimeoutMs;
        const bool answered = WaitFor([&] { return clients.Replied == Burst; }, timeoutMs);
        check(answered || !mustAnswer, "every client answered");
        burst.Unanswered = Burst - clients.Replied;
        burst.Seconds = answered ? (clients.LastFirstReplyNs - start) / 1e9 : timeoutMs / 1000.0;
        burst.PerSecond = clients.Replied / burst.Seconds;
        const std::vector<double> connects = clients.ConnectMs();
        const std::vector<double> replies = clients.FirstReplyMs();
        for (double ms : connects)
            burst.SlowConnects += ms >= RetryMs;
        for (double ms : replies)
            burst.SlowReplies += ms >= RetryMs || ms < 0;
        burst.MedianReplyMs = Median(replies);
        burst.WorstReplyMs = Max(replies);
        check(clients.Errors == 0 || !mustAnswer, "no socket errors");
    }
    // The connections are gone before the next burst.
    check(WaitFor(settled, TimeoutMs), "the server saw every client leave");
    return burst;
}

void PrintBurst(const char* what, const TBurst& b)
{
    std::printf("  %-34s: %7.0f /s (%.3f s), reply after %.1f ms median, %.1f ms worst; waited >= 1 s: %d "
                "connect(s), %d reply(ies)\n",
                what, b.PerSecond, b.Seconds, b.MedianReplyMs, b.WorstReplyMs, b.SlowConnects, b.SlowReplies);
}

} // namespace

int main(int argc, char* argv[])
{
    const auto [rows, rounds] = ReadRowsAndRounds(argc, argv, 100000, 9);
    QApplication app(argc, argv);

    TServiceOptions options;
    options.LogRows = rows;
    TServiceUnderTest service(options);
    TEchoServer echo(ServiceBacklog);
    TEchoServer echoSmall(5);

    const QByteArray request = SampleCredentialsRequest();

    const auto serviceSettled = [&] {
        return service.Socket().Connections().isEmpty() && service.Server().Log.Flush(0);
    };
    const auto echoSettled = [] { return true; };

    // A first burst to each warms up both sides.
    OneBurst(echo.Port(), request, echoSettled);
    OneBurst(service.Port(), request, serviceSettled);

    std::vector<TBurst> ours, echoes;
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        const TBurst e = OneBurst(echo.Port(), request, echoSettled);
        const TBurst o = OneBurst(service.Port(), request, serviceSettled);
        std::printf("round %d: echo %6.0f/s, service %6.0f/s, ratio %.2f; waited >= 1 s: echo %d+%d, service "
                    "%d+%d (connects+replies)\n",
                    round, e.PerSecond, o.PerSecond, o.PerSecond / e.PerSecond, e.SlowConnects, e.SlowReplies,
                    o.SlowConnects, o.SlowReplies);
        echoes.push_back(e);
        ours.push_back(o);
        ratios.push_back(o.PerSecond / e.PerSecond);
    }
    const TBurst small = OneBurst(echoSmall.Port(), request, echoSettled, false);

    const auto median = [](const std::vector<TBurst>& v, double TBurst::*field) {
        std::vector<double> values;
        for (const TBurst& b : v)
            values.push_back(b.*field);
        return Median(values);
    };
    const auto total = [](const std::vector<TBurst>& v, int TBurst::*field) {
        int sum = 0;
        for (const TBurst& b : v)
            sum += b.*field;
        return sum;
    };
    const auto summary = [&](const std::vector<TBurst>& v) {
        TBurst b;
        b.PerSecond = median(v, &TBurst::PerSecond);
        b.Seconds = median(v, &TBurst::Seconds);
        b.MedianReplyMs = median(v, &TBurst::MedianReplyMs);
        b.WorstReplyMs = median(v, &TBurst::WorstReplyMs);
        b.SlowConnects = total(v, &TBurst::SlowConnects);
        b.SlowReplies = total(v, &TBurst::SlowReplies);
        return b;
    };

    std::printf(
        "a burst of %d connections at once, each sending a kind-1 request and waiting for the reply; "
        "loopback; listen backlog %d asked for (the kernel's maximum applies); login log of %d rows\n",
        Burst, ServiceBacklog, rows);
    std::printf("medians of %d rounds (the waits of 1 s or more are summed over the rounds):\n", rounds);
    PrintBurst("client service", summary(ours));
    PrintBurst("echo server, same backlog", summary(echoes));
    const double ratio = Median(ratios);
    std::printf("  ratio service/echo: %.2f (median of the rounds; aim >= 0.50: %s)\n", ratio,
                ratio >= 0.5 ? "met" : "not met");
    const int retries = total(ours, &TBurst::SlowConnects) + total(ours, &TBurst::SlowReplies);
    std::printf("  clients of the service that waited 1 s or more: %d of %d\n", retries, Burst * rounds);
    std::printf("for comparison, one burst:\n");
    PrintBurst("echo server, backlog 5", small);
    if (small.Unanswered > 0)
        std::printf("  (%d of its clients had no reply within %d s)\n", small.Unanswered,
                    ComparisonTimeoutMs / 1000);
    if (service.DialogsShown() > 0)
        std::printf("  (the service showed %d message(s) during the run)\n", service.DialogsShown());
    return 0;
}
