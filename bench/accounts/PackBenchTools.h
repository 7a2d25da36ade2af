// What the packing benchmarks share: medians, timed baseline commands, the peak memory of a child
// process, a scratch folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

double Median(std::vector<double> values);
// The median of ours[i] / baseline[i]: runs alternate, so a change of the machine's load weighs on both.
double PairRatio(const std::vector<double>& ours, const std::vector<double>& baseline);

// Wall and CPU seconds of each run of one side.
struct TTimes
{
    std::vector<double> Wall, Cpu;
};
// User and system CPU seconds of this process (RUSAGE_SELF) or of its waited-for children.
double CpuSeconds(int who);

// Runs a command through /bin/sh and returns its wall time in seconds; fails the run when it fails.
double TimeCommand(const std::string& command);

// Peak resident memory (KiB) of a child process that runs work, or that runs the command in place of
// the shell (exec). Fails the run when the work or the command fails.
// Times a baseline command: wall time, and the CPU time of the processes it ran.
void TimeBaseline(TTimes& times, const std::string& command);

long ChildPeakKiB(const std::function<bool()>& work);
long CommandPeakKiB(const std::string& command);

// Fails the run, saying how to install them, when the tools are not on PATH.
void RequireTools(const std::vector<std::string>& tools);

// A fresh folder under TMPDIR (default /tmp), removed when the object goes.
class TScratchDir
{
public:
    TScratchDir();
    ~TScratchDir();
    std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};
