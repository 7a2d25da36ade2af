#pragma once

#include "ScriptedDialogs.h"
#include "TempInstance.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A throw-away instance, the link connected to its master, and scripted dialogs.
struct DatabaseFixture : testing::Test
{
    sqlserver::test::TempInstance Instance;
    QTemporaryDir DefaultData;
    TScriptedDialogs Dialogs;
    TLinkData Link{sqlserver::createLocalConnection, [this] { return DefaultData.path(); }};
    const QString Password = QString::fromUtf8(sqlserver::test::TempInstance::kPassword);

    void SetUp() override
    {
        ASSERT_TRUE(Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), Password));
    }

    // Runs a batch on the catalogue connection and fails the test when it fails.
    void Exec(const QString& sql)
    {
        ASSERT_TRUE(Link.AccListDB().execute(sql.toStdString())) << Link.AccListDB().lastError();
    }
    QString Scalar(const QString& sql)
    {
        sqlserver::Recordset rows;
        EXPECT_TRUE(Link.AccListDB().openQuery(sql.toStdString(), rows)) << Link.AccListDB().lastError();
        return rows.eof() ? QStringLiteral("<no row>")
                          : QString::fromStdString(rows.field(size_t(0)).toString());
    }
};
