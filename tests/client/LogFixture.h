#pragma once

#include "ScriptedDialogs.h"
#include "TempInstance.h"
#include "client/LoginLog.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <QTest>
#include <gtest/gtest.h>

// A catalogue with the login log and the account list, on a throw-away instance.
struct LogFixture : testing::Test
{
    sqlserver::test::TempInstance Instance;
    TScriptedDialogs Dialogs;
    TLinkData Link{sqlserver::createLocalConnection, [] { return QString(); }};
    TLoginLog Log{Link};

    void SetUp() override
    {
        const QString password = QString::fromUtf8(sqlserver::test::TempInstance::kPassword);
        ASSERT_TRUE(Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), password));
        Exec("create database VEVOREraVudo\r\nuse VEVOREraVudo\r\n"
             "exec sp_addtype T_KEYID, 'int', 'not null'\r\nexec sp_addtype T_VA64, 'varchar(64)', 'null'\r\n"
             "exec sp_addtype T_VA255, 'varchar(255)', 'null'\r\nexec sp_addtype T_VA32, 'varchar(32)', "
             "'null'\r\n"
             "exec sp_addtype T_INTEGER, 'int', 'null'\r\nexec sp_addtype T_DATETIME, 'datetime', 'null'\r\n"
             "exec sp_addtype T_BYTE, 'tinyint', 'null'\r\n"
             "create table AccList (KeyID int not null primary key, DBName varchar(32))\r\n"
             "insert into AccList values (1, 'Sample')");
        ASSERT_TRUE(Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("VEVOREraVudo"), password));
        ASSERT_TRUE(Log.EnsureTable());
        ASSERT_TRUE(Log.EnsureTable()); // the guard makes a second run harmless
    }
    // The machines with open rows, as the log counts them in the background; -1 when no answer came.
    int CountMachines()
    {
        int machines = -1;
        Log.MachinesCounted = [&machines](int count) { machines = count; };
        Log.RequestMachineCount();
        (void)QTest::qWaitFor([&] { return machines >= 0; }, 5000); // -1 tells the caller no answer came
        Log.MachinesCounted = [](int) {};
        return machines;
    }
    void Exec(const char* sql) { ASSERT_TRUE(Link.AccListDB().execute(sql)) << Link.AccListDB().lastError(); }
    sqlserver::Recordset Rows(const std::string& sql)
    {
        sqlserver::Recordset rows;
        EXPECT_TRUE(Link.AccListDB().openQuery(sql, rows)) << Link.AccListDB().lastError();
        return rows;
    }
};
