#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as events of the event loop: the handler only writes the signal's number to
// a pipe, and a notifier on the pipe's other end sends Received on the thread that owns this object. One
// object may exist at a time; while it exists the three signals no longer end the process by themselves.
class TExitSignals : public QObject
{
    Q_OBJECT
public:
    explicit TExitSignals(QObject* parent = nullptr);
    // Gives the three signals back their default handling.
    ~TExitSignals() override;

    bool Installed() const { return FNotifier != nullptr; }

signals:
    void Received(int signal);

private:
    void ReadPipe();

    int FPipe[2] = {-1, -1};
    QSocketNotifier* FNotifier = nullptr;
};
