#include "client/ClientService.h"
#include "client/ServerSocket.h"
#include "common/ui/Fonts.h"
#include "common/ui/QtDialogs.h"
#include "shell/OfflineDatabase.h"
#include "shell/ServerShell.h"
#include "shell/SingleInstance.h"
#include "shell/ui/SrvMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ruvir-server"));
    // The program ends when its main window closes, not when a dialog shown from the tray does.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(SongTiFont(12));

    TSingleInstance instance;
    if (!instance.Start())
        return 0;

    TQtDialogs dialogs;
    TScopedDialogs installed(&dialogs);

    TOfflineDatabase database;
    TClientService service(database);
    TServerShell shell(service, database);
    TSrvMainForm window(shell);
    QObject::connect(&instance, &TSingleInstance::BringForward, &window, &TSrvMainForm::BringForward);
    QObject::connect(&window, &TSrvMainForm::FormClosed, &app, &QApplication::quit);
    window.show();
    return app.exec();
}
