#pragma once

#include "client/ServerSocket.h"
#include "shell/ServerContext.h"
#include "shell/StartupSequence.h"

#include <QObject>
#include <QTimer>

// One start of the server: its logic, a start-up timer, and the sequence on it.
struct TServerRun
{
    TServerContext Server;
    QTimer Timer;
    TStartupSequence Startup{Timer, Server.Shell, Server.Link, Server.Probe, Server.Log};
    bool Quit = false;

    TServerRun()
    {
        Timer.setInterval(TStartupSequence::FirstInterval);
        QObject::connect(&Startup, &TStartupSequence::QuitRequested, [this] { Quit = true; });
    }
    ~TServerRun() { Server.Shell.ServerSocket().SetActive(false); }
    // Runs the tick the timer would.
    void Tick() { Startup.TimerServerTimer(); }
    bool Started() const
    {
        return Server.Shell.Active() && Timer.interval() == TStartupSequence::RefreshInterval;
    }
};
