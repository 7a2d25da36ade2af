#include "RunMode.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace {

const char* const HelpText =
    "Usage: ruvir-server [--headless]\n"
    "The book-keeping server: it connects to its database server, then serves the client programs on\n"
    "the port of its settings (ServerPort in ZRTCWSrv.ini, 7813 by default).\n"
    "\n"
    "  --headless  run without a window (also the case when there is no display): nothing is ever\n"
    "              asked; notices go to stderr. The sa password is the one stored in ZRTSMC.ini, else\n"
    "              MSSQL_SA_PASSWORD, else the file sa-password in $CREDENTIALS_DIRECTORY (a systemd\n"
    "              credential). Readiness is signalled to systemd (Type=notify) once the service listens.\n"
    "  --help      this text\n"
    "\n"
    "Files: the settings files, Backup/ and Temp/ are in the program's folder in a built tree; an\n"
    "installed program keeps them in $RUVIR_STATE_DIR, else $XDG_DATA_HOME/ruvir, else\n"
    "~/.local/share/ruvir.\n"
    "SIGTERM, SIGINT and SIGHUP stop the service (open login rows are closed, the login log is written)\n"
    "and end the program.\n"
    "\n"
    "Exit status: 0 stopped (by its window or a signal); without a screen: 1 the databases or the\n"
    "service could not be started, 3 no sa password that connects, 4 another copy runs for this\n"
    "installation; 2 an unknown option.\n";

} // namespace

bool TRunMode::NoDisplay()
{
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

TRunMode TRunMode::FromCommandLine(int argc, char** argv)
{
    TRunMode mode;
    mode.Headless = NoDisplay();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            mode.Headless = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(HelpText, stdout);
            mode.ExitNow = ExitStatus::Stopped;
        } else {
            std::fprintf(stderr, "ruvir-server: unknown option %s (ruvir-server --help lists them).\n",
                         argv[i]);
            mode.ExitNow = ExitStatus::Usage;
        }
    }
    return mode;
}
