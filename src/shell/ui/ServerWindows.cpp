#include "ServerWindows.h"

#include "accounts/ui/SrvAccManage.h"
#include "backups/BackupScheduler.h"
#include "backups/ui/SrvBackupPlan.h"
#include "client/ui/SrvBaseLog.h"
#include "common/Dialogs.h"
#include "common/ui/QtTranslation.h"
#include "database/LinkData.h"
#include "shell/ServerShell.h"
#include "shell/Settings.h"
#include "sqlserver/Connection.h"
#include "wizard/ui/SysNewAccSet.h"

#include <QGuiApplication>

void PrepareServerApplication()
{
    QGuiApplication::setApplicationDisplayName(ShellTexts::ApplicationTitle);
    // Qt's texts, and the dates and file types it writes, in the program's language.
    QLocale::setDefault(ProgramLocale(QLocale::system()));
    InstallQtTranslation();
}

TMainWindowOpeners ServerWindowOpeners(TLinkData& link, TBackupScheduler* backups)
{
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
        WireAccManager(form, link);
        form.exec();
    };
    if (backups)
        openers.BackupPlan = [&link, backups](QWidget* owner) { OpenBackupPlan(owner, link, *backups); };
    return openers;
}

void WireBackupStatus(TSrvMainForm& window, TBackupScheduler& backups)
{
    const auto show = [&window, &backups] {
        window.ShowBackupStatus(backups.Running() ? QStringLiteral("正在备份......") : backups.StatusText(),
                                backups.StatusWarning());
    };
    QObject::connect(&backups, &TBackupScheduler::StatusChanged, &window, show);
    QObject::connect(&backups, &TBackupScheduler::RunStarted, &window, show);
    if (backups.Started())
        show();
}

void OpenBackupPlan(QWidget* owner, TLinkData& link, TBackupScheduler& backups)
{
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
    TSrvBackupPlanForm form(
        Settings::ReadBackupPlan(), live, save,
        [&backups] {
            if (!backups.RunNow() && !backups.Notice().isEmpty())
                MsgInfo(backups.Notice());
        },
        owner);
    const auto show = [&form, &backups] {
        form.ShowStatus(backups.Running() ? QStringLiteral("正在备份......") : backups.StatusText(),
                        backups.StatusWarning());
    };
    show();
    QObject::connect(&backups, &TBackupScheduler::StatusChanged, &form, show);
    QObject::connect(&backups, &TBackupScheduler::RunStarted, &form, show);
    form.exec();
}

void WireAccManager(TSrvAccManageForm& form, TLinkData& link)
{
    form.Manager.OpenWizard = [&form, &link] {
        TSysNewAccSetForm wizard(link, &form);
        return wizard.exec() == QDialog::Accepted;
    };
}
