#include "QuietExit.h"

#include "ExitSignals.h"
#include "ServerShell.h"
#include "client/LoginLog.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

TQuietExit::TQuietExit(TServerShell& shell, TLoginLog& log, QObject* parent)
    : QObject(parent), FShell(shell), FLog(log)
{}

void TQuietExit::Watch(TExitSignals& exitSignals)
{
    connect(&exitSignals, &TExitSignals::Received, this, [this](int signal) {
        if (FStopping)
            return;
        FStopping = true;
        std::fprintf(stderr, "ruvir-server: %s: stopping the service and ending.\n", ::strsignal(signal));
        Run();
        // Leaves every event loop, a dialog's too.
        QCoreApplication::exit(0);
    });
}

int TQuietExit::Run(int waitMs)
{
    FShell.StopWithoutQuestion();
    int left = 0;
    if (!FLog.Flush(waitMs)) {
        left = FLog.Writer().Pending();
        std::fprintf(stderr,
                     "ruvir-server: %d login-log statements could not be written to the catalogue within %d "
                     "seconds and are lost; check the database server.\n",
                     left, waitMs / 1000);
    }
    std::fflush(stderr);
    return left;
}
