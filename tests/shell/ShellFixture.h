#pragma once

#include "FakeLoginLogStore.h"
#include "FakeMainFormDatabase.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "client/ClientService.h"
#include "client/ServerSocket.h"
#include "shell/ServerShell.h"

#include <gtest/gtest.h>

// The main window's logic on a fake database and login log, in a program directory of its own, its
// socket on a free port.
struct ShellFixture : testing::Test
{
    TTempProgramDir Dir;
    TScriptedDialogs Dialogs;
    TFakeMainFormDatabase Database;
    TFakeLoginLogStore Store;
    TClientService Service{Store};
    TServerShell Shell{Service, Database};

    ShellFixture() { Shell.ServerSocket().SetPort(0); }

    void Start()
    {
        Shell.SetServerActive(true);
        ASSERT_TRUE(Shell.Active());
    }
};
