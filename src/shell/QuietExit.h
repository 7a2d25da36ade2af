#pragma once

#include <QObject>

class TExitSignals;
class TLoginLog;
class TServerShell;

// The exit rule of an unattended stop (SIGTERM from a service manager, Ctrl-C, a closed terminal): the
// service stops without its question, as SetServerActive(false) stops it, so the open login rows are
// closed; the login log's queue is written within a bounded wait, what is left is reported on stderr; then
// the event loop ends with status 0.
class TQuietExit : public QObject
{
    Q_OBJECT
public:
    // How long the login log's queue may take to be written.
    static constexpr int WriteWaitMs = 20000;

    TQuietExit(TServerShell& shell, TLoginLog& log, QObject* parent = nullptr);
    // Runs the rule on each signal of exitSignals (the first one; later ones while it runs are ignored).
    void Watch(TExitSignals& exitSignals);

    // Stops the service and writes the login log's queue; the number of statements left unwritten.
    int Run(int waitMs = WriteWaitMs);

private:
    TServerShell& FShell;
    TLoginLog& FLog;
    bool FStopping = false; // a signal has started the rule
};
