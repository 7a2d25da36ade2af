// Point selects by key against ruvir-sqlservr and PostgreSQL from C client libraries (FreeTDS's db-lib,
// libpq), so that the figures compare the servers rather than Python's client libraries: the same table
// of login rows on both, N client threads with a connection each over loopback TCP, rounds alternating
// between the servers; prints the medians, their ratio, each round's ratio and the CPU time per select of
// each server and of each client library. Run by bench/tds/run.sh --c, which starts both servers.
#include "SelectClients.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::SelectForm;
using Clock = std::chrono::steady_clock;

struct Options
{
    bench::Endpoint tds, pg;
    int tdsPid = 0;
    int rows = 100000;
    int runs = 5;
    int selects = 8000; // per round, shared among the clients
    std::vector<int> clients{1, 20};
    std::vector<SelectForm> forms{SelectForm::Parameter, SelectForm::Text};
    bool setup = true;
};

[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr,
                 "bench_tds_select: %s\nUsage: bench_tds_select --tds-port N --tds-password P --tds-pid N "
                 "--pg-port N [--rows N] [--runs N] [--selects N] [--clients 1,20] "
                 "[--form parameter|text|both] [--no-setup]\n",
                 why);
    std::exit(2);
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-setup") {
            o.setup = false;
            continue;
        }
        if (i + 1 >= argc)
            usage(("a value is missing after " + a + ".").c_str());
        const std::string v = argv[++i];
        if (a == "--tds-port")
            o.tds.port = std::atoi(v.c_str());
        else if (a == "--tds-password")
            o.tds.password = v;
        else if (a == "--tds-pid")
            o.tdsPid = std::atoi(v.c_str());
        else if (a == "--pg-port")
            o.pg.port = std::atoi(v.c_str());
        else if (a == "--rows")
            o.rows = std::atoi(v.c_str());
        else if (a == "--runs")
            o.runs = std::atoi(v.c_str());
        else if (a == "--selects")
            o.selects = std::atoi(v.c_str());
        else if (a == "--clients") {
            o.clients.clear();
            for (const char* p = v.c_str(); *p;) {
                char* end;
                o.clients.push_back(static_cast<int>(std::strtol(p, &end, 10)));
                p = *end == ',' ? end + 1 : end;
                if (o.clients.back() < 1 || (*end && *end != ','))
                    usage("--clients takes numbers such as 1,20.");
            }
        } else if (a == "--form") {
            if (v == "parameter")
                o.forms = {SelectForm::Parameter};
            else if (v == "text")
                o.forms = {SelectForm::Text};
            else if (v != "both")
                usage("--form takes parameter, text or both.");
        } else
            usage(("unknown option " + a + ".").c_str());
    }
    if (!o.tds.port || !o.pg.port || !o.tdsPid || o.runs < 1 || o.rows < 1 || o.selects < 1)
        usage("the ports of both servers and the process of ruvir-sqlservr are needed.");
    return o;
}

// What the scheduler counts of a thread or process: the CPU time it has run (in nanoseconds, not clock
// ticks) and how many times it was put on a CPU (once for each wake-up after waiting, or preemption).
struct Scheduled
{
    uint64_t ns = 0;
    uint64_t slices = 0;
};

Scheduled readScheduled(const std::string& statPath)
{
    std::ifstream in(statPath);
    Scheduled s;
    uint64_t waited = 0;
    in >> s.ns >> waited >> s.slices;
    return s;
}

// The tasks that serve the clients, with their counts so far: every thread of ruvir-sqlservr, or the backend
// process of each PostgreSQL connection.
std::map<int, Scheduled> serverTasks(const Options& o, bool postgres, const std::vector<int>& backends)
{
    std::map<int, Scheduled> out;
    if (postgres) {
        for (int pid : backends)
            out[pid] = readScheduled("/proc/" + std::to_string(pid) + "/schedstat");
        return out;
    }
    const std::string dir = "/proc/" + std::to_string(o.tdsPid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                out[std::atoi(e->d_name)] = readScheduled(dir + "/" + e->d_name + "/schedstat");
        closedir(d);
    }
    return out;
}

// What the tasks ran between two readings (a task new since the first counts from nothing).
Scheduled sinceThen(const std::map<int, Scheduled>& before, const std::map<int, Scheduled>& after)
{
    Scheduled total;
    for (const auto& [task, now] : after) {
        const auto it = before.find(task);
        total.ns += now.ns - (it == before.end() ? 0 : it->second.ns);
        total.slices += now.slices - (it == before.end() ? 0 : it->second.slices);
    }
    return total;
}

uint64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

struct Round
{
    double rate = 0;         // selects per second
    double serverUs = 0;     // server CPU per select
    double clientUs = 0;     // client library CPU per select
    double serverSlices = 0; // times a server task was put on a CPU, per select
    double cores = 0;        // CPU time of the server and the clients per second of the round
};

using Connections = std::vector<std::unique_ptr<bench::SelectClient>>;

// The clients' connections to one server, opened once for all the rounds of a case, as a pool holds them.
Connections connect(const Options& o, bool postgres, SelectForm form, int clients)
{
    Connections conns;
    for (int i = 0; i < clients; ++i)
        conns.push_back(postgres ? bench::connectPostgres(o.pg, form) : bench::connectTds(o.tds, form));
    return conns;
}

Round runRound(const Options& o, bool postgres, Connections& conns, int round)
{
    const int clients = static_cast<int>(conns.size());
    const int perClient = std::max(1, o.selects / clients);
    std::vector<uint64_t> clientNs(clients);
    std::vector<Clock::time_point> ends(clients);
    std::barrier start(clients + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            std::mt19937 rng(static_cast<unsigned>(round * 1000 + i * 7919 + 1));
            std::uniform_int_distribution<int> keys(1, o.rows);
            start.arrive_and_wait();
            const uint64_t cpu = threadCpuNs();
            for (int n = 0; n < perClient; ++n)
                if (!conns[i]->select(keys(rng))) {
                    std::fprintf(stderr, "bench_tds_select: a select by key failed or found no row.\n");
                    std::exit(1);
                }
            clientNs[i] = threadCpuNs() - cpu;
            ends[i] = Clock::now();
        });
    std::vector<int> backends;
    for (auto& c : conns)
        backends.push_back(c->serverPid());
    const auto serverBefore = serverTasks(o, postgres, backends);
    start.arrive_and_wait();
    const auto began = Clock::now();
    for (auto& t : threads)
        t.join();
    const Scheduled server = sinceThen(serverBefore, serverTasks(o, postgres, backends));
    const double seconds =
        std::chrono::duration<double>(*std::max_element(ends.begin(), ends.end()) - began).count();
    const double selects = static_cast<double>(perClient) * clients;
    uint64_t clientTotal = 0;
    for (uint64_t ns : clientNs)
        clientTotal += ns;
    return {selects / seconds, server.ns / selects / 1000.0, clientTotal / selects / 1000.0,
            server.slices / selects, (server.ns + clientTotal) / seconds / 1e9};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void setUp(const Options& o)
{
    for (bool postgres : {false, true}) {
        const auto t = Clock::now();
        auto c = postgres ? bench::connectPostgres(o.pg, SelectForm::Text)
                          : bench::connectTds(o.tds, SelectForm::Text);
        c->execute(postgres
                       ? "drop table if exists BenchLog"
                       : "if exists (select 1 from sysobjects where name = 'BenchLog') drop table BenchLog");
        c->execute(bench::createTableSql(postgres));
        c->execute(postgres ? "begin" : "begin transaction");
        for (int first = 1; first <= o.rows; first += 500)
            c->execute(bench::insertRowsSql(postgres, first, std::min(first + 499, o.rows)));
        c->execute(postgres ? "commit" : "commit transaction");
        std::printf("%s: %d rows in %.1f s\n", postgres ? "PostgreSQL" : "ruvir-sqlservr", o.rows,
                    std::chrono::duration<double>(Clock::now() - t).count());
        std::fflush(stdout);
    }
}

void measure(const Options& o, SelectForm form, int clients)
{
    Connections conns[2] = {connect(o, false, form, clients), connect(o, true, form, clients)};
    for (bool postgres : {false, true}) // a round each that is not counted: caches warm on both sides
        runRound(o, postgres, conns[postgres], -1);
    std::vector<double> ours, pg, ratios, cpu[2][4];
    for (int r = 0; r < o.runs; ++r) {
        const bool pgFirst = r % 2 == 1;
        for (int side = 0; side < 2; ++side) {
            const bool postgres = (side == 0) == pgFirst;
            const Round x = runRound(o, postgres, conns[postgres], r);
            (postgres ? pg : ours).push_back(x.rate);
            cpu[postgres][0].push_back(x.serverUs);
            cpu[postgres][1].push_back(x.clientUs);
            cpu[postgres][2].push_back(x.serverSlices);
            cpu[postgres][3].push_back(x.cores);
        }
        ratios.push_back(ours.back() / pg.back());
    }
    const double mo = median(ours), mp = median(pg);
    std::printf("%8d%18.0f%14.0f%8.2f   ", clients, mo, mp, mo / mp);
    for (double x : ratios)
        std::printf("%.2f ", x);
    std::printf("(%.2f)\n", median(ratios));
    std::printf("%8sCPU per select, medians: server %.1f µs against %.1f µs (PostgreSQL's backends); "
                "client %.1f µs (db-lib) against %.1f µs (libpq); the server's tasks put on a CPU %.2f "
                "against %.2f times a select\n",
                "", median(cpu[0][0]), median(cpu[1][0]), median(cpu[0][1]), median(cpu[1][1]),
                median(cpu[0][2]), median(cpu[1][2]));
    // On a machine busy with other work each side runs on the share of the CPUs the scheduler gives it.
    std::printf("%8sCPU in use while measured (server and client), medians: %.2f against %.2f cores\n", "",
                median(cpu[0][3]), median(cpu[1][3]));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parseOptions(argc, argv);
    if (o.setup)
        setUp(o);
    std::printf("\nPoint selects by key over loopback TCP, %d alternating rounds of %d selects, medians; "
                "load average %s\n",
                o.runs, o.selects, loadAverage().c_str());
    for (SelectForm form : o.forms) {
        std::printf(
            "\n%s\n%8s%18s%14s%8s   rounds' ratios (their median)\n",
            form == SelectForm::Parameter
                ? "key as a parameter: RPC sp_executesql (db-lib) against PQexecParams (libpq, binary int4)"
                : "key in the text: SQL batch (db-lib) against PQexec (libpq, simple query)",
            "clients", "ruvir-sqlservr/s", "PostgreSQL/s", "ratio");
        for (int clients : o.clients)
            measure(o, form, clients);
    }
    std::printf("\nload average at the end %s\n", loadAverage().c_str());
    return 0;
}
