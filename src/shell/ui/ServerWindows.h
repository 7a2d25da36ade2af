#pragma once

#include "SrvMain.h"

class TBackupScheduler;
class TLinkData;
class TSrvAccManageForm;

// What every window of the program shares: the program's title after each window's own (where the desktop
// shows it: title bars, the task bar), Qt's own dialogs and buttons in Chinese, dates and numbers that Qt
// writes in Chinese form. Called once the
// application exists, before any window.
void PrepareServerApplication();

// The program's windows as they reach one another: the window each button of the main window opens,
// and the windows those open in turn. The program and its window tests build them here, so a button
// that opens nothing shows in a test. The plan of the server's own backups opens when its scheduler is given.
TMainWindowOpeners ServerWindowOpeners(TLinkData& link, TBackupScheduler* backups = nullptr);

// Shows the scheduler's state of the backups on the main window, now and whenever it changes.
void WireBackupStatus(TSrvMainForm& window, TBackupScheduler& backups);

// Opens the plan of the server's own backups: the settings file is written on OK, "立即备份" starts a run.
void OpenBackupPlan(QWidget* owner, TLinkData& link, TBackupScheduler& backups);

// Gives the account manager the windows that live above its own subsystem (the new account-set wizard).
void WireAccManager(TSrvAccManageForm& form, TLinkData& link);
