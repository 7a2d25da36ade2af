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
    int SettingsPort = 0; // the port the start-up gave the shell

    TServerRun()
    {
        Timer.setInterval(TStartupSequence::FirstInterval);
        QObject::connect(&Startup, &TStartupSequence::QuitRequested, [this] { Quit = true; });
        // The port of the settings reaches the shell; the test's socket then listens where the system
        // finds room, so that tests running side by side never meet on a port.
        QObject::connect(&Server.Shell, &TServerShell::PortChanged, [this](int port) {
            if (Server.Shell.ServerSocket().Active() || port == 0)
                return;
            SettingsPort = port;
            Server.Shell.ServerSocket().SetPort(0);
        });
    }
    ~TServerRun() { Server.Shell.ServerSocket().SetActive(false); }
    // Runs the tick the timer would.
    void Tick() { Startup.TimerServerTimer(); }
    bool Started() const
    {
        return Server.Shell.Active() && Timer.interval() == TStartupSequence::RefreshInterval;
    }
};
