#include "ServerWindows.h"

#include "accounts/ui/SrvAccManage.h"
#include "client/ui/SrvBaseLog.h"
#include "common/ui/QtTranslation.h"
#include "shell/ServerShell.h"
#include "wizard/ui/SysNewAccSet.h"

#include <QGuiApplication>

void PrepareServerApplication()
{
    QGuiApplication::setApplicationDisplayName(ShellTexts::ApplicationTitle);
    // Qt's texts, and the dates and file types it writes, in the program's language.
    QLocale::setDefault(ProgramLocale(QLocale::system()));
    InstallQtTranslation();
}

TMainWindowOpeners ServerWindowOpeners(TLinkData& link)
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
    return openers;
}

void WireAccManager(TSrvAccManageForm& form, TLinkData& link)
{
    form.Manager.OpenWizard = [&form, &link] {
        TSysNewAccSetForm wizard(link, &form);
        return wizard.exec() == QDialog::Accepted;
    };
}
