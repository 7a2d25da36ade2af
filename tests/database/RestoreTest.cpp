#include "database/Restore.h"
#include "DatabaseFixture.h"
#include "database/DBFun.h"

#include <QFile>

TEST(FillScript, ValuesAreEscapedForWhereTheyStand)
{
    const QString script =
        QStringLiteral("restore database [##dbname] from disk = '##MDKFile' -- [##DBName_log]");
    EXPECT_EQ(FillScript(script, {{QStringLiteral("DBName"), QStringLiteral("a]b")},
                                  {QStringLiteral("MDKFile"), QStringLiteral("/o'k/--x/##DBName")}}),
              QStringLiteral("restore database [a]]b] from disk = '/o''k/--x/##DBName' -- [a]]b_log]"));
}

struct RestoreFixture : DatabaseFixture
{
    QString Backup;
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        Backup = QString::fromStdString(Instance.root()) + QStringLiteral("/it's -- here.mdk");
        Exec(QStringLiteral("create database Source\r\nuse Source\r\n"
                            "create table T (KeyID int not null primary key, Name varchar(20))\r\n"
                            "insert into T values (1, N'甲')\r\nuse master"));
        Exec(QStringLiteral("backup database Source to disk = '%1'")
                 .arg(QString(Backup).replace(u'\'', "''")));
    }
};

TEST_F(RestoreFixture, RestoresUnderANewNameWithFilesAndLogicalNamesMoved)
{
    QString data, log;
    ASSERT_TRUE(GetBackupLogicalNames(Link.AccListDB(), Backup, data, log));
    EXPECT_EQ(data, QStringLiteral("Source"));
    EXPECT_EQ(log, QStringLiteral("Source_log"));

    ASSERT_TRUE(Link.RestoreDatabase(Backup, QStringLiteral("RUVIR_9")));
    EXPECT_TRUE(Link.UserDB().isOpen());
    EXPECT_EQ(QString::fromStdString(Link.AccListDB().currentDatabase()), QStringLiteral("master"));
    const QString dataDir = QString::fromStdString(Instance.dataDir());
    EXPECT_TRUE(QFile::exists(dataDir + QStringLiteral("/RUVIR_9.mdf")));
    EXPECT_TRUE(QFile::exists(dataDir + QStringLiteral("/RUVIR_9_log.ldf")));
    EXPECT_EQ(Scalar(QStringLiteral("select Name from RUVIR_9..T where KeyID=1")), QStringLiteral("甲"));
    ASSERT_TRUE(GetBackupLogicalNames(Link.AccListDB(), Backup, data, log)); // the backup is unchanged

    // Restoring again over it replaces it.
    Exec(QStringLiteral("insert into RUVIR_9..T values (2, 'later')"));
    ASSERT_TRUE(Link.RestoreDatabase(Backup, QStringLiteral("RUVIR_9")));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from RUVIR_9..T")), QStringLiteral("1"));
}

TEST_F(RestoreFixture, AFileTheServerCannotReachIsToldAsSuch)
{
    // The program sees the file; the server is not allowed to read where it lies.
    const QString elsewhere = QStringLiteral("/proc/self/it's.mdk");
    Dialogs.Expect(TDialogKind::Info);
    EXPECT_FALSE(Link.RestoreDatabase(elsewhere, QStringLiteral("RUVIR_X")));
    const QString text = Dialogs.Shown.last().Text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("数据库服务器不能打开备份文件“/proc/self/it's.mdk”。")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Cannot open backup device"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ruvir-sqlconf allow-dir"))) << text.toStdString();
    EXPECT_EQ(ServerFileHint(QStringLiteral("Violation of PRIMARY KEY constraint")), QString());
}

TEST_F(RestoreFixture, WhatIsNotABackupIsToldAndNothingIsCreated)
{
    const QString bogus = QString::fromStdString(Instance.root()) + QStringLiteral("/bogus.mdk");
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a backup at all");
    file.close();
    Dialogs.Expect(TDialogKind::Info);
    EXPECT_FALSE(Link.RestoreDatabase(bogus, QStringLiteral("RUVIR_X")));
    EXPECT_EQ(Dialogs.Shown.last().Text,
              QStringLiteral("您选择的备份文件不是有效的SQL Server数据库的备份文件。"));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from master..sysdatabases where name='RUVIR_X'")),
              QStringLiteral("0"));
}
