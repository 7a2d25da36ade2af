// What the packing benchmarks share: medians, timed baseline commands, the peak memory of a child
// process, a scratch folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

double Median(std::vector<double> values);

// Runs a command through /bin/sh and returns its wall time in seconds; fails the run when it fails.
double TimeCommand(const std::string& command);

// Peak resident memory (KiB) of a child process that runs work, or that runs the command in place of
// the shell (exec). Fails the run when the work or the command fails.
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
