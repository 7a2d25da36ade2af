// Kind-1 round trips per second over loopback, 50 connections each sending a request and waiting for the
// reply before the next: our client service (on a restored catalogue whose login log holds 100,000 rows,
// wired as the program wires it) against an echo server with the same listen backlog on the same kind of
// event loop, a QTcpServer in this process that frames the same 9-field messages and answers each with its
// own bytes. The clients run on a thread of their own. Pairs of runs alternate echo and service; the ratio
// is the median of the pairs' ratios.
#include "ServiceBench.h"

#include "client/SocketInfo.h"

#include <QApplication>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int Connections = 50;
constexpr int WarmUpPerClient = 20;
constexpr int PerClient = 600;
constexpr int Rounds = 5;
constexpr int TimeoutMs = 20000;

// CPU time of the calling thread, in microseconds.
double ThreadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// One timed run of round trips on open connections; round trips per second, and the CPU time the
// servers' thread (this one) spent per round trip.
double Measure(TLoadClients& clients, const QByteArray& request, int perClient, double* cpuUs = nullptr)
{
    const double cpu0 = ThreadCpuUs();
    clients.RoundTrips(request, perClient);
    check(WaitFor([&] { return clients.Done.load(); }, TimeoutMs), "round trips finished in time");
    const double seconds = (clients.LastReplyNs - clients.FirstSentNs) / 1e9;
    if (cpuUs)
        *cpuUs = (ThreadCpuUs() - cpu0) / (double(Connections) * perClient);
    return double(Connections) * perClient / seconds;
}

void Open(TLoadClients& clients, quint16 port, std::atomic<int>& accepted)
{
    clients.Open(port, Connections);
    check(WaitFor([&] { return clients.Connected == Connections && accepted == Connections; }, TimeoutMs),
          "open the connections");
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    const QByteArray request = SampleCredentialsRequest();

    // --no-window leaves the main window out, to show what its refresh on each request costs.
    TServiceOptions options;
    options.WithWindow = !(argc > 1 && std::strcmp(argv[1], "--no-window") == 0);
    options.LogRows = 100000;
    TServiceUnderTest service(options);
    TEchoServer echo(ServiceBacklog);
    TLoadClients toService;
    TLoadClients toEcho;
    Open(toService, service.Port(), service.Accepted);
    Open(toEcho, echo.Port(), echo.Accepted);

    // A first reply tells that the service answers as it should.
    Measure(toService, request, WarmUpPerClient);
    Measure(toEcho, request, WarmUpPerClient);
    TSocketInfo reply;
    check(SocketMessage::Decode(reply, toService.LastReply()) && reply.Kind == mkCredentialsRequest &&
              reply.Int2 == 1 && reply.Password == QStringLiteral("bench") &&
              reply.AccName == QStringLiteral("财务例子账"),
          "the service answers a request with the credentials");
    check(toEcho.LastReply() == request, "the echo server answers with the same bytes");

    std::vector<double> ours, echoes, ratios, oursCpu, echoCpu;
    for (int round = 1; round <= Rounds; ++round) {
        double ec = 0;
        double oc = 0;
        const double e = Measure(toEcho, request, PerClient, &ec);
        const double o = Measure(toService, request, PerClient, &oc);
        std::printf("pair %d: echo %6.0f/s, service %6.0f/s, ratio %.2f; server thread CPU per round trip: "
                    "echo %.1f us, service %.1f us\n",
                    round, e, o, o / e, ec, oc);
        echoes.push_back(e);
        ours.push_back(o);
        ratios.push_back(o / e);
        echoCpu.push_back(ec);
        oursCpu.push_back(oc);
    }
    check(toService.Errors == 0 && toEcho.Errors == 0, "no socket errors");
    check(service.DialogsShown() == 0, "no message of the service was shown");

    std::printf("kind-1 round trips per second, %d connections x %d requests, loopback, %d pairs\n",
                Connections, PerClient, Rounds);
    std::printf("  client service : %8.0f /s (median; best %.0f)\n", Median(ours),
                *std::max_element(ours.begin(), ours.end()));
    std::printf("  echo server    : %8.0f /s (median; best %.0f)\n", Median(echoes),
                *std::max_element(echoes.begin(), echoes.end()));
    std::printf("  ratio service/echo: %.2f (median of the pairs; aim >= 0.50)\n", Median(ratios));
    std::printf(
        "  server thread CPU per round trip: service %.1f us, echo %.1f us (medians), ratio echo/service "
        "%.2f\n",
        Median(oursCpu), Median(echoCpu), Median(echoCpu) / Median(oursCpu));
    return 0;
}
