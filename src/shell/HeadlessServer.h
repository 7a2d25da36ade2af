#pragma once

// The program without a window: the same start-up, service and exit rule as with the window, its
// dialogs on stderr. Creates its own QCoreApplication and runs the event loop; returns the exit status
// (ExitStatus in RunMode.h).
int RunHeadless(int& argc, char** argv);
