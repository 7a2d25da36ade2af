#include "HeadlessServer.h"

#include "ExitSignals.h"
#include "QuietExit.h"
#include "RunMode.h"
#include "ServerContext.h"
#include "ServiceNotify.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "StartupSequence.h"
#include "client/ServerSocket.h"
#include "common/AppPaths.h"
#include "common/HeadlessDialogs.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

void Notice(const QString& text)
{
    WriteNotice(QString(), text);
}

} // namespace

int RunHeadless(int& argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ruvir-server"));
    // A signal that comes before the loop runs waits in the pipe.
    TExitSignals exitSignals;

    TSingleInstance instance;
    if (!instance.Start()) {
        if (!instance.Error().isEmpty()) {
            Notice(instance.Error());
            return ExitStatus::CannotRun;
        }
        Notice(
            QStringLiteral("another copy runs for this installation (process %1, state folder %2); stop it "
                           "first (kill -TERM %1, or systemctl stop for a service).")
                .arg(QString::number(instance.RunningPid()), GetAppSubDir(QString())));
        return ExitStatus::AlreadyRunning;
    }
    Settings::TightenLoginFile();

    THeadlessDialogs dialogs;
    TScopedDialogs installed(&dialogs);

    TServerContext server;
    QTimer timer;
    timer.setInterval(TStartupSequence::FirstInterval);
    TStartupSequence startup(timer, server.Shell, server.Link, server.Probe, server.Log);
    // Scheduled backups run without a window too.
    startup.SetBackupScheduler(&server.Backups);
    QObject::connect(&exitSignals, &TExitSignals::Received, &app, [] { NotifyServiceManager("STOPPING=1"); });
    TQuietExit quietExit(server.Shell, server.Log);
    quietExit.Watch(exitSignals);

    QObject::connect(
        &startup, &TStartupSequence::QuitRequested, &app,
        [&dialogs] {
            if (!dialogs.PasswordAsked()) {
                Notice(
                    QStringLiteral("the databases could not be reached (see above); ending with status %1.")
                        .arg(ExitStatus::CannotRun));
                QCoreApplication::exit(ExitStatus::CannotRun);
                return;
            }
            Notice(QStringLiteral(
                       "no sa password connects to the database server: the one stored in %1, "
                       "MSSQL_SA_PASSWORD and the credential file $CREDENTIALS_DIRECTORY/sa-password are "
                       "missing or wrong. Give the instance's sa password in MSSQL_SA_PASSWORD or as the "
                       "systemd credential \"sa-password\", then start again; ending with status %2.")
                       .arg(Settings::LoginSettingsPath(), QString::number(ExitStatus::NoPassword)));
            QCoreApplication::exit(ExitStatus::NoPassword);
        },
        Qt::QueuedConnection);
    // After the tick that starts the service: listening is the readiness a service manager waits for;
    // a service that could not listen ends the program.
    bool ready = false;
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        if (ready || timer.interval() < TStartupSequence::RefreshInterval)
            return;
        if (!server.Shell.Active()) {
            Notice(
                QStringLiteral("the service could not listen on port %1 (see above); ending with status %2.")
                    .arg(QString::number(server.Shell.ServerSocket().Port()),
                         QString::number(ExitStatus::CannotRun)));
            QCoreApplication::exit(ExitStatus::CannotRun);
            return;
        }
        ready = true;
        const QString status =
            QStringLiteral("serving the client programs on port %1").arg(server.Shell.ServerSocket().Port());
        Notice(status);
        NotifyServiceManager("READY=1\nSTATUS=" + status.toUtf8());
    });

    if (!server.Probe.IsSQLServerInstalled())
        Notice(QStringLiteral("the database server is not set up (ruvir-sqlconf setup); waiting for it."));
    else if (!server.Probe.IsSQLServerRunning())
        Notice(QStringLiteral("the database server is not running (ruvir-sqlconf start); waiting for it."));
    timer.start();
    return app.exec();
}
