#pragma once

#include "SrvMain.h"

class TLinkData;
class TSrvAccManageForm;

// What every window of the program shares: the program's title after each window's own (where the desktop
// shows it: title bars, the task bar), Qt's own dialogs and buttons in Chinese, dates and numbers that Qt
// writes in Chinese form. Called once the
// application exists, before any window.
void PrepareServerApplication();

// The program's windows as they reach one another: the window each button of the main window opens,
// and the windows those open in turn. The program and its window tests build them here, so a button
// that opens nothing shows in a test.
TMainWindowOpeners ServerWindowOpeners(TLinkData& link);

// Gives the account manager the windows that live above its own subsystem (the new account-set wizard).
void WireAccManager(TSrvAccManageForm& form, TLinkData& link);
