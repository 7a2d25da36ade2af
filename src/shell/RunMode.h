#pragma once

// How the program ends, as its --help and the README document it.
namespace ExitStatus {
constexpr int Stopped = 0;        // stopped by its window, by SIGTERM, SIGINT or SIGHUP
constexpr int CannotRun = 1;      // without a screen: the databases or the service could not be started
constexpr int Usage = 2;          // an unknown option
constexpr int NoPassword = 3;     // without a screen: no sa password that connects
constexpr int AlreadyRunning = 4; // without a screen: another copy runs for the same installation
} // namespace ExitStatus

// What the command line and the environment ask for: the window, or a run without a screen (--headless,
// or no display to show a window on).
struct TRunMode
{
    bool Headless = false;
    int ExitNow = -1; // >= 0: end at once with this status (--help, an unknown option)

    static TRunMode FromCommandLine(int argc, char** argv);
    // True when no display is named: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM.
    static bool NoDisplay();
};
