// The installed program as a service manager runs it: ruvir-server in a process of its own, on a
// throw-away instance, with a state folder and a runtime folder of its own.
#pragma once

#include "FreePort.h"
#include "TempInstance.h"
#include "common/AppPaths.h"
#include "shell/ProfileFile.h"
#include "shell/Settings.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

struct TServerProgram
{
    sqlserver::test::TempInstance Instance;
    QTemporaryDir State;
    QTemporaryDir Runtime;
    QProcess Process;
    int Port = FreePort();

    // The settings a previous run left: the sa password that connected, the port.
    void WriteSettings(const QString& password)
    {
        SetAppDirOverride(State.path());
        Settings::WriteSAPassword(password);
        Settings::WriteServerPort(Port);
        // Every test client announces from 127.0.0.1, far faster than a client machine does.
        TProfileFile(Settings::ServerSettingsPath())
            .WriteInteger(QStringLiteral("ServerInfo"), QStringLiteral("AnnouncementsPerMinute"), 0);
        SetAppDirOverride(QString());
    }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUVIR_STATE_DIR"), State.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
        env.remove(QStringLiteral("MSSQL_SA_PASSWORD"));
        return env;
    }
    void Start(const QStringList& arguments, const QProcessEnvironment& env)
    {
        Process.setProcessEnvironment(env);
        Process.setStandardInputFile(QProcess::nullDevice());
        Process.start(QStringLiteral(RUVIR_BIN_DIR "/ruvir-server"), arguments);
    }
    bool Listening()
    {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(Port));
        return probe.waitForConnected(1000);
    }
    // Waits (generously: a first run restores the shipped databases) until the service listens.
    bool WaitListening()
    {
        return QTest::qWaitFor([this] { return Process.state() != QProcess::NotRunning && Listening(); },
                               180000);
    }
    bool Finish(int msecs = 120000)
    {
        return Process.state() == QProcess::NotRunning || Process.waitForFinished(msecs);
    }
    ~TServerProgram()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(10000);
        }
    }
};
