/*
 * Helpers shared by the packing benchmarks. They time shell commands, read CPU time from
 * getrusage, measure the peak memory of forked children through wait4, take medians and manage a
 * scratch folder; any failure stops the run through check.
 */
#include "PackBenchTools.h"

#include "BenchInstance.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Sorts a copy and takes the middle value; an empty list gives 0, and an even count averages
    // the two middle values, so {3, 1, 4, 2} gives 2.5.
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double TimeCommand(const std::string& command)
{
    const auto t0 = std::chrono::steady_clock::now();
    check(std::system(command.c_str()) == 0, command);
    return secondsSince(t0);
}

namespace {

long WaitPeakKiB(pid_t pid, const std::string& what)
{
    check(pid > 0, "fork for " + what);
    int status = 0;
    rusage usage{};
    check(wait4(pid, &status, 0, &usage) == pid, "wait for " + what);
    check(WIFEXITED(status) && WEXITSTATUS(status) == 0, what);
    // On Linux, ru_maxrss from wait4 is the peak resident size in KiB of that one child.
    return usage.ru_maxrss;
}

} // namespace

long ChildPeakKiB(const std::function<bool()>& work)
{
    // Flushing before the fork leaves the child with empty stdio buffers, so it cannot print the
    // parent's pending output a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work() ? 0 : 1);
    return WaitPeakKiB(pid, "the work in a child process");
}

long CommandPeakKiB(const std::string& command)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The "exec" prefix makes the shell replace itself with the command, so the measured peak
        // is the command's own; 127 is returned if execl itself fails.
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return WaitPeakKiB(pid, command);
}

void RequireTools(const std::vector<std::string>& tools)
{
    for (const std::string& tool : tools)
        check(std::system(("command -v " + tool + " >/dev/null").c_str()) == 0,
              tool + " is missing; install it with: bash scripts/install-deps.sh pigz gzip");
}

TScratchDir::TScratchDir()
{
    std::string path = (std::filesystem::temp_directory_path() / "ruvir-pack-bench-XXXXXX").string();
    check(mkdtemp(path.data()) != nullptr, "create a scratch folder");
    FPath = path;
    removeAtExit(FPath);
}

TScratchDir::~TScratchDir()
{
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
    letGoAtExit(FPath);
}

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void TimeBaseline(TTimes& times, const std::string& command)
{
    // RUSAGE_CHILDREN counts only children that have been waited for, and std::system waits for
    // its shell, so the difference covers just this command.
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    times.Wall.push_back(TimeCommand(command));
    times.Cpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - cpu);
}

// The median of ours[i] / baseline[i].
double PairRatio(const std::vector<double>& ours, const std::vector<double>& baseline)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / baseline[i]);
    return Median(ratios);
}
