#pragma once

#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "TempInstance.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <QStringList>
#include <gtest/gtest.h>

// A throw-away instance with a catalogue (AccList, T_Options as the shipped catalogue has them), the
// link's catalogue connection open on it, a program directory of its own and scripted dialogs.
struct AccountsFixture : testing::Test
{
    TTempProgramDir Dir;
    sqlserver::test::TempInstance Instance;
    TScriptedDialogs Dialogs;
    TLinkData Link{sqlserver::createLocalConnection, [] { return QString(); }};
    const QString Password = QString::fromUtf8(sqlserver::test::TempInstance::kPassword);

    void SetUp() override
    {
        ASSERT_TRUE(Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), Password));
        Exec("create database VEVOREraVudo\r\nuse VEVOREraVudo\r\n"
             "create table AccList (KeyID int not null, DBName varchar(32) null, AccName varchar(255) "
             "null,\r\n"
             "  DelFlag tinyint not null default 0, ShareCount int not null default 0,\r\n"
             "  LockFlag tinyint not null default 0, constraint PK_AccList primary key (KeyID))\r\n"
             "create table T_Options (KeyID int not null primary key, Name varchar(64) not null, "
             "TxtValue varchar(255) null)");
        ASSERT_TRUE(Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("VEVOREraVudo"), Password));
    }

    // Runs a batch on the catalogue connection and fails the test when it fails.
    void Exec(const QString& sql)
    {
        ASSERT_TRUE(Link.AccListDB().execute(sql.toStdString())) << Link.AccListDB().lastError() << "\n"
                                                                 << sql.toStdString();
    }
    void Exec(const char* sql) { Exec(QString::fromUtf8(sql)); }

    // The rows of a query as "a|b|c" lines.
    QStringList Rows(const QString& sql)
    {
        sqlserver::Recordset rows;
        EXPECT_TRUE(Link.AccListDB().openQuery(sql.toStdString(), rows)) << Link.AccListDB().lastError();
        QStringList lines;
        for (rows.first(); !rows.eof(); rows.next()) {
            QStringList fields;
            for (size_t i = 0; i < rows.columns.size(); ++i)
                fields.append(QString::fromStdString(rows.field(i).toString()));
            lines.append(fields.join(u'|'));
        }
        return lines;
    }
    QString Scalar(const QString& sql)
    {
        const QStringList rows = Rows(sql);
        return rows.isEmpty() ? QStringLiteral("<no row>") : rows.first();
    }

    // An account set's database with the tables the account-set operations read (its options with
    // AccSetName, its administrator with a password) and a table of goods; listed in the catalogue unless
    // key is 0.
    void MakeSet(int key, const QString& code, const QString& name, const QString& password = QString(),
                 int delFlag = 0)
    {
        const QString db = QStringLiteral("[RUVIR_%1]").arg(code);
        auto text = [](QString value) { return value.replace(u'\'', QStringLiteral("''")); };
        Exec(QStringLiteral(
                 "create database %1\r\n"
                 "create table %1..T_Options (KeyID int not null primary key, Name varchar(64) not null, "
                 "TxtValue varchar(255) null)\r\n"
                 "insert into %1..T_Options values (1, 'AccSetName', N'%2')\r\n"
                 "create table %1..T_Operator (KeyID int not null primary key, Password varchar(60))\r\n"
                 "insert into %1..T_Operator values (1, N'%3')\r\n"
                 "create table %1..T_Goods (KeyID int not null primary key, Name varchar(60))")
                 .arg(db, text(name), text(password)));
        if (key > 0)
            Exec(QStringLiteral("insert into AccList values (%1, N'%2', N'%3', %4, 0, 0)")
                     .arg(key)
                     .arg(text(code), text(name))
                     .arg(delFlag));
    }
    // The codes of the catalogue rows, with their DelFlag: "001:0".
    QStringList Catalogue()
    {
        return Rows(
            QStringLiteral("select DBName + ':' + cast(DelFlag as varchar(3)) from AccList order by KeyID"));
    }
    QStringList Goods(const QString& code)
    {
        return Rows(QStringLiteral("select Name from [RUVIR_%1]..T_Goods order by KeyID").arg(code));
    }
    bool DatabaseExists(const QString& db)
    {
        return Scalar(QStringLiteral("select count(*) from master.dbo.sysdatabases where name = N'%1'")
                          .arg(db)) == QStringLiteral("1");
    }
};
