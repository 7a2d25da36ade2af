// Start-up time of the server: from the moment its process is started to the moment its port accepts a
// connection, on an ordinary start (the catalogue is there) and on the first run (a fresh instance: the
// catalogue, the sample and the template are restored first), each against the time a bare Qt program
// takes from its start to its end. Every server run gets a program directory of its own with copies of
// the executable and the shipped backups, its settings and a runtime directory; the instance is a
// temporary one named by RUVIR_SQL_CONFIG, set up with ruvir-sqlconf, which allows the scratch folder
// that holds the program directories (the first run restores the shipped backups from there). The server
// runs headless: it never waits on a question nobody sees, and a start that fails ends it, which fails
// the run with its log. Each server is stopped after the measurement (SIGTERM, then SIGKILL) and
// everything is removed at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path BinDir = RUVIR_BIN_DIR;
const char* const Password = "Bench;Start'1";
const char* const ShippedFiles[] = {"VEVOREraVudo.mdk", "RUVIR_Sample.mdk", "RUVIRPack.mdk", "RUVIRTemp.mdk"};
constexpr int Cycles = 2; // each: a fresh instance, a first run, then ordinary starts
constexpr int OrdinaryPerCycle = 2;
constexpr int BareRuns = 5;
constexpr int ReadyTimeoutMs = 20000;
constexpr int PollMs = 2;
constexpr int StopWaitMs = 3000;
constexpr int FirstTickMs = 1000; // the start-up sequence's first interval

// Ends the run; main reports it after the temporary files and processes are gone.
struct TFailure
{
    std::string What;
};

[[noreturn]] void Fail(const std::string& what)
{
    throw TFailure{what};
}

double MsSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        Fail("write " + path.string());
}

// A process with the environment of this one plus some variables, its output going to a log file.
pid_t Spawn(const fs::path& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env, const fs::path& log)
{
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        if (!env.contains(var.substr(0, var.find('='))))
            vars.push_back(var);
    }
    for (const auto& [name, value] : env)
        vars.push_back(name + '=' + value);
    std::vector<char*> envp;
    for (auto& var : vars)
        envp.push_back(var.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The server never outlives this program, however this one ends.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        Fail("start " + program.string() + ": " + std::strerror(errno));
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || out < 0)
            _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

int WaitExit(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        Fail("wait for process " + std::to_string(pid));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// SIGTERM, and SIGKILL when it has not ended after a while.
void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    const auto t0 = Clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (MsSince(t0) > StopWaitMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Accepts(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

uint16_t FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        Fail("find a free port");
    close(fd);
    return ntohs(address.sin_port);
}

struct TScratch
{
    fs::path Root;
    int Runs = 0;

    TScratch()
    {
        std::string tmpl = (fs::temp_directory_path() / "ruvir-startup-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            Fail("create a temporary directory");
        Root = tmpl;
    }
    ~TScratch()
    {
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
};

// A temporary instance, set up and started as an administrator does.
struct TInstance
{
    fs::path Config;
    std::map<std::string, std::string> Env;

    TInstance(const fs::path& root, const fs::path& programs)
    {
        fs::create_directories(root);
        Config = root / "sqlserver.conf";
        Env = {{"RUVIR_SQL_CONFIG", Config.string()}, {"MSSQL_SA_PASSWORD", Password}};
        const fs::path log = root / "sqlconf.log";
        if (WaitExit(Spawn(BinDir / "ruvir-sqlconf",
                           {"setup", "--instance-dir", (root / "instance").string()}, Env, log)) != 0)
            Fail("ruvir-sqlconf setup: " + ReadFile(log));
        if (WaitExit(Spawn(BinDir / "ruvir-sqlconf", {"allow-dir", programs.string()}, Env, log)) != 0)
            Fail("ruvir-sqlconf allow-dir: " + ReadFile(log));
    }
};

// One start of the server in a program directory of its own; milliseconds until its port accepted.
double StartServer(TScratch& scratch, const TInstance& instance)
{
    const fs::path run = scratch.Root / ("run" + std::to_string(++scratch.Runs));
    const fs::path program = run / "program";
    const fs::path runtime = run / "runtime";
    fs::create_directories(program);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(BinDir / "ruvir-server", program / "ruvir-server");
    for (const char* file : ShippedFiles)
        fs::copy_file(BinDir / file, program / file);
    const uint16_t port = FreeLoopbackPort();
    WriteFile(program / "ZRTCWSrv.ini", "[ServerInfo]\r\nServerPort=" + std::to_string(port) + "\r\n");
    WriteFile(program / "ZRTSMC.ini", std::string("[LoginInfo]\r\nSAPassword=") + Password + "\r\n");
    fs::permissions(program / "ZRTSMC.ini", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);

    auto env = instance.Env;
    env.erase("MSSQL_SA_PASSWORD");
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["XDG_RUNTIME_DIR"] = runtime.string();
    const fs::path log = run / "server.log";

    const auto t0 = Clock::now();
    const pid_t pid = Spawn(program / "ruvir-server", {"--headless"}, env, log);
    double ms = -1;
    while (MsSince(t0) < ReadyTimeoutMs) {
        if (Accepts(port)) {
            ms = MsSince(t0);
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            Fail("the server ended before it listened: " + ReadFile(log));
        std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
    }
    Stop(pid);
    if (ms < 0)
        Fail("the server did not listen within " + std::to_string(ReadyTimeoutMs) + " ms: " + ReadFile(log));
    return ms;
}

double StartBare(TScratch& scratch)
{
    const fs::path runtime = scratch.Root / "bare-runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const auto t0 = Clock::now();
    const int rc = WaitExit(Spawn(BinDir / "bench_startup_bare", {},
                                  {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", runtime.string()}},
                                  scratch.Root / "bare.log"));
    const double ms = MsSince(t0);
    if (rc != 0)
        Fail("the bare program failed: " + ReadFile(scratch.Root / "bare.log"));
    return ms;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string List(const std::vector<double>& values)
{
    std::string text;
    char buffer[32];
    for (double v : values) {
        std::snprintf(buffer, sizeof buffer, "%s%.0f", text.empty() ? "" : ", ", v);
        text += buffer;
    }
    return text;
}

void Run()
{
    TScratch scratch;
    std::vector<double> bare, first, ordinary;
    StartBare(scratch); // the first start of anything reads the libraries from disk; not counted
    for (int i = 0; i < BareRuns; ++i)
        bare.push_back(StartBare(scratch));
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        const TInstance instance(scratch.Root / ("instance" + std::to_string(cycle + 1)), scratch.Root);
        const fs::path data = scratch.Root / ("instance" + std::to_string(cycle + 1)) / "instance" / "Data";
        if (fs::exists(data / "VEVOREraVudo.mdf"))
            Fail("the fresh instance already holds a catalogue");
        first.push_back(StartServer(scratch, instance));
        for (const char* database : {"VEVOREraVudo.mdf", "RUVIR_Sample.mdf", "RUVIRPack.mdf"})
            if (!fs::exists(data / database))
                Fail(std::string("the first run did not restore ") + database);
        for (int i = 0; i < OrdinaryPerCycle; ++i)
            ordinary.push_back(StartServer(scratch, instance));
    }

    const double bareMs = Median(bare);
    const double firstMs = Median(first);
    const double ordinaryMs = Median(ordinary);
    std::printf(
        "start-up: process start to the port accepting, against a bare Qt program's start to its end\n");
    std::printf("  bare Qt program  : %7.0f ms (median of %s)\n", bareMs, List(bare).c_str());
    std::printf("  ordinary start   : %7.0f ms (median of %s)\n", ordinaryMs, List(ordinary).c_str());
    std::printf("  first run        : %7.0f ms (median of %s)\n", firstMs, List(first).c_str());
    std::printf(
        "  both include the start-up timer's first interval of %d ms; beyond it: ordinary start %.0f ms, "
        "first run %.0f ms\n",
        FirstTickMs, ordinaryMs - FirstTickMs, firstMs - FirstTickMs);
    std::printf("  ratio ordinary start/bare: %.1f\n", ordinaryMs / bareMs);
    std::printf("  ratio first run/bare     : %.1f\n", firstMs / bareMs);
}

} // namespace

int main()
{
    try {
        Run();
    } catch (const TFailure& failure) {
        std::fprintf(stderr, "benchmark failed: %s\n", failure.What.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
