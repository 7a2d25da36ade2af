// ruvir-accounts as an administrator's script runs it: a copy of the tool in a program directory of its
// own, against a throw-away instance whose catalogue is the shipped one, with a set 001 (password admin).
#pragma once

#include "E2EDatabase.h"
#include "ScriptedDialogs.h"
#include "TempInstance.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline const QString Password = QString::fromUtf8(sqlserver::test::TempInstance::kPassword);

struct TRun
{
    int Status = -1;
    QString Out, Err;
};

struct AccountsToolFixture : testing::Test
{
    sqlserver::test::TempInstance Instance;
    QTemporaryDir ProgramDir;
    TScriptedDialogs Dialogs;
    TLinkData Link{sqlserver::createLocalConnection, [] { return QString(); }};
    std::unique_ptr<TE2EDatabase> Database;

    void SetUp() override
    {
        // The tool reads the database server from the settings beside it.
        Database = StartE2EDatabase(Instance.config(), ProgramDir.path() + u'/');
        ASSERT_TRUE(Database->Error.isEmpty()) << Database->Error.toStdString();
        const QString tool = ProgramDir.filePath(QStringLiteral("ruvir-accounts"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(RUVIR_BIN_DIR "/ruvir-accounts"), tool));
        ASSERT_TRUE(Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), Password));
        ASSERT_TRUE(Link.RestoreDatabase(QStringLiteral(RUVIR_BIN_DIR "/VEVOREraVudo.mdk"),
                                         QStringLiteral("VEVOREraVudo")));
        Exec("create database RUVIR_001\r\nuse RUVIR_001\r\n"
             "create table T_Options (KeyID int not null primary key, Name varchar(64), TxtValue "
             "varchar(255))\r\n"
             "insert into T_Options values (1, 'AccSetName', N'甲公司')\r\n"
             "create table T_Operator (KeyID int not null primary key, Password varchar(60))\r\n"
             "insert into T_Operator values (1, 'admin')\r\n"
             "create table T_Goods (KeyID int not null primary key, Name varchar(60))\r\n"
             "insert into T_Goods values (1, N'螺丝')\r\n"
             "use VEVOREraVudo\r\ninsert into AccList (KeyID, DBName, AccName) values (1, '001', N'甲公司')");
    }
    void Exec(const char* sql) { ASSERT_TRUE(Link.AccListDB().execute(sql)) << Link.AccListDB().lastError(); }
    QString Scalar(const char* sql)
    {
        sqlserver::Recordset rows;
        EXPECT_TRUE(Link.AccListDB().openQuery(sql, rows)) << Link.AccListDB().lastError();
        return rows.eof() ? QStringLiteral("<none>")
                          : QString::fromStdString(rows.field(size_t(0)).toString());
    }
    TRun Run(const QStringList& arguments, const QString& adminPassword = QStringLiteral("admin"))
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUVIR_SA_PASSWORD"), Password);
        env.insert(QStringLiteral("RUVIR_ADMIN_PASSWORD"), adminPassword);
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(ProgramDir.filePath(QStringLiteral("ruvir-accounts")), arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
                QString::fromUtf8(process.readAllStandardError())};
    }
    QString File(const char* name) { return ProgramDir.filePath(QString::fromUtf8(name)); }
};
