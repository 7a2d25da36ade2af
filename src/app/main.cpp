#include "accounts/ui/SrvAccManage.h"
#include "backups/ui/SrvBackupPlan.h"
#include "client/ui/SrvBaseLog.h"
#include "common/Dialogs.h"
#include "common/ui/Fonts.h"
#include "common/ui/QtDialogs.h"
#include "shell/ServerContext.h"
#include "shell/Settings.h"
#include "shell/SingleInstance.h"
#include "shell/StartupSequence.h"
#include "shell/ui/SrvMain.h"
#include "sqlserver/CoreDumps.h"

#include <QApplication>
#include <sys/resource.h>

int main(int argc, char* argv[])
{
    // The program holds the sa password: no core dump may carry it to disk.
    sqlserver::disableCoreDumps();
    // Every client connection is an open file: allow as many as the system lets this user have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ruvir-server"));
    // The program ends when its main window closes, not when a dialog shown from the tray does.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(SongTiFont(12));

    TSingleInstance instance;
    if (!instance.Start())
        return 0;
    Settings::TightenLoginFile();

    TQtDialogs dialogs;
    TScopedDialogs installed(&dialogs);

    TServerContext server;
    TLinkData& link = server.Link;
    TMainWindowOpeners openers;
    openers.ActiveUsers = [&link](QWidget* owner) {
        TSrvActiveLogForm form(link, owner);
        form.exec();
    };
    openers.LoginLog = [&link](QWidget* owner) {
        TSrvClientLogForm form(link, owner);
        form.exec();
    };
    openers.AccManager = [&link](QWidget* owner) {
        TSrvAccManageForm form(link, owner);
        form.exec();
    };
    TBackupScheduler& backups = server.Backups;
    openers.BackupPlan = [&link, &backups](QWidget* owner) {
        QStringList live;
        sqlserver::Recordset rows;
        if (link.AccListDB().openQuery("select DBName from AccList where DelFlag=0 order by DBName", rows))
            for (rows.first(); !rows.eof(); rows.next())
                live.append(QString::fromStdString(rows.field("DBName").toString()));
        const auto save = [&backups](const TBackupPlan& plan) {
            if (!Settings::WriteBackupPlan(plan)) {
                MsgInfo(QStringLiteral("不能保存自动备份的设置：不能写入%1。请检查程序目录的写权限。")
                            .arg(Settings::ServerSettingsPath()));
                return false;
            }
            backups.RefreshStatus();
            return true;
        };
        TSrvBackupPlanForm form(Settings::ReadBackupPlan(), live, save, [&backups] {
            if (!backups.RunNow() && !backups.Notice().isEmpty())
                MsgInfo(backups.Notice());
        });
        const auto show = [&form, &backups] {
            form.ShowStatus(backups.Running() ? QStringLiteral("正在备份......") : backups.StatusText(),
                            backups.StatusWarning());
        };
        show();
        QObject::connect(&backups, &TBackupScheduler::StatusChanged, &form, show);
        QObject::connect(&backups, &TBackupScheduler::RunStarted, &form, show);
        form.exec();
    };
    TSrvMainForm window(server.Shell, openers);
    TStartupSequence startup(*window.TimerServer, server.Shell, link, server.Probe, server.Log);
    startup.SetBackupScheduler(&backups);
    QObject::connect(&backups, &TBackupScheduler::StatusChanged, &window, [&window, &backups] {
        window.ShowBackupStatus(backups.StatusText(), backups.StatusWarning());
    });

    QObject::connect(&instance, &TSingleInstance::BringForward, &window, &TSrvMainForm::BringForward);
    QObject::connect(&window, &TSrvMainForm::FormClosed, &app, &QApplication::quit);
    QObject::connect(
        &startup, &TStartupSequence::QuitRequested, &app, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    window.show();
    return app.exec();
}
