#include "ShellFixture.h"
#include "client/ServerSocket.h"
#include "shell/ProfileFile.h"
#include "shell/Settings.h"
#include "shell/VersionReport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

TEST_F(ShellFixture, StartingAndStoppingResetTheLogAndTheCount)
{
    EXPECT_EQ(Shell.Status().StateText, QStringLiteral("未启动"));
    Start();
    EXPECT_EQ(Database.CloseCalls, 1);
    TShellStatus status = Shell.Status();
    EXPECT_EQ(status.StateText, QStringLiteral("已启动"));
    EXPECT_EQ(status.StateColor, 0x008000u);
    EXPECT_EQ(status.StateButton, QStringLiteral("停止(&R)"));
    EXPECT_EQ(status.IconIndex, 0);

    // Stopping with no client connected asks nothing.
    Shell.SetServerActive(false);
    EXPECT_FALSE(Shell.Active());
    EXPECT_TRUE(Dialogs.Shown.isEmpty());
    EXPECT_EQ(Database.CloseCalls, 2);
    status = Shell.Status();
    EXPECT_EQ(status.StateText, QStringLiteral("停止"));
    EXPECT_EQ(status.StateColor, 0xFF0000u);
    EXPECT_EQ(status.StateButton, QStringLiteral("启动(&R)"));
    EXPECT_EQ(status.IconIndex, 1);
}

TEST_F(ShellFixture, SettingTheStateItAlreadyHasDoesNothing)
{
    Shell.SetServerActive(false);
    EXPECT_EQ(Database.CloseCalls, 0);
    Start();
    Service.SetActiveCount(3);
    Shell.SetServerActive(true);
    EXPECT_EQ(Database.CloseCalls, 1);
    EXPECT_EQ(Service.ActiveCount(), 3);
    EXPECT_TRUE(Dialogs.Shown.isEmpty());
}

TEST_F(ShellFixture, StoppingWithConnectionsAsksAndDropsThemOnYes)
{
    Start();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, Shell.ServerSocket().Port());
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shell.ServerSocket().Connections().size() == 1; }, 5000));
    Service.SetActiveCount(1);

    // No: everything stays as it was, open log rows included.
    Dialogs.Expect(TDialogKind::YesNo, mrNo);
    Shell.SetServerActive(false);
    EXPECT_EQ(Dialogs.Shown.last().Text, QStringLiteral("当前服务器共有1活动连接，是否断开所有连接？"));
    EXPECT_EQ(Dialogs.Shown.last().Caption, QStringLiteral("询问"));
    EXPECT_TRUE(Shell.Active());
    EXPECT_EQ(Service.ActiveCount(), 1);
    EXPECT_EQ(Database.CloseCalls, 1);

    Dialogs.Expect(TDialogKind::YesNo, mrYes);
    Shell.SetServerActive(false);
    EXPECT_FALSE(Shell.Active());
    EXPECT_EQ(Service.ActiveCount(), 0);
    EXPECT_EQ(Database.CloseCalls, 2);
    EXPECT_TRUE(Shell.ServerSocket().Connections().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

TEST_F(ShellFixture, ExitIsRefusedWithClientsAndAskedWithout)
{
    Start();
    Service.SetActiveCount(2);
    Dialogs.Expect(TDialogKind::Info);
    EXPECT_FALSE(Shell.FormCloseQuery());
    EXPECT_EQ(Dialogs.Shown.last().Text,
              QStringLiteral("当前服务器共有2个活动连接，请先断开所有用户连接后再退出。"));
    EXPECT_EQ(Dialogs.Shown.last().Caption, QStringLiteral("提示"));
    EXPECT_TRUE(Shell.Active());

    Service.SetActiveCount(0);
    Dialogs.Expect(TDialogKind::YesNo, mrNo);
    EXPECT_FALSE(Shell.FormCloseQuery());
    EXPECT_EQ(Dialogs.Shown.last().Text, QStringLiteral("确定退出《澜岫星商贸服务器》吗？"));
    EXPECT_TRUE(Shell.Active());

    Dialogs.Expect(TDialogKind::YesNo, mrYes);
    EXPECT_TRUE(Shell.FormCloseQuery());
    EXPECT_FALSE(Shell.Active());
}

TEST_F(ShellFixture, StateButtonNeedsARunningDatabaseServerInBothDirections)
{
    Database.Running = false;
    Dialogs.Expect(TDialogKind::Info);
    Shell.btnStateClick();
    EXPECT_FALSE(Shell.Active());
    EXPECT_EQ(Dialogs.Shown.last().Text,
              QStringLiteral("微软SQL Server数据库系统尚未启动，不能启动本服务器。"));

    Shell.SetServerActive(true); // the start command does not ask the database server
    Dialogs.Expect(TDialogKind::Info);
    Shell.btnStateClick();
    EXPECT_TRUE(Shell.Active());

    Database.Running = true;
    Shell.btnStateClick();
    EXPECT_FALSE(Shell.Active());
}

TEST_F(ShellFixture, ListenFailureIsReportedAndChangesNothing)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4, 0));
    Shell.ServerSocket().SetPort(squatter.serverPort());
    Dialogs.Expect(TDialogKind::Error);
    Shell.SetServerActive(true);
    EXPECT_FALSE(Shell.Active());
    EXPECT_TRUE(Dialogs.Shown.last().Text.contains(QString::number(squatter.serverPort())));
    EXPECT_EQ(Database.CloseCalls, 0);
}

TEST_F(ShellFixture, CountAndHintFollowTheActiveCount)
{
    Service.SetActiveCount(4); // not listening: shown as 0
    EXPECT_EQ(Shell.Status().CountText, QStringLiteral("0"));
    EXPECT_EQ(Shell.Status().Hint, QStringLiteral("澜岫星商贸管理软件-服务器"));
    Start();
    Service.SetActiveCount(4);
    EXPECT_EQ(Shell.Status().CountText, QStringLiteral("4"));
    EXPECT_EQ(Shell.Status().Hint, QStringLiteral("澜岫星商贸管理软件-服务器　共有4个活动连接"));
}

TEST_F(ShellFixture, DisconnectAllAsksOnlyWithClients)
{
    Shell.btnDisconnAllUserClick(); // stopped: nothing
    Start();
    Shell.btnDisconnAllUserClick(); // no clients: nothing
    EXPECT_TRUE(Dialogs.Shown.isEmpty());

    QTcpSocket a, b;
    for (QTcpSocket* s : {&a, &b})
        s->connectToHost(QHostAddress::LocalHost, Shell.ServerSocket().Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shell.ServerSocket().Connections().size() == 2; }, 5000));
    Service.SetActiveCount(2);
    Dialogs.Expect(TDialogKind::YesNo, mrNo);
    Shell.btnDisconnAllUserClick();
    EXPECT_EQ(Dialogs.Shown.last().Text, QStringLiteral("是否确认断开与所有客户端的联接？"));
    EXPECT_EQ(Shell.ServerSocket().Connections().size(), 2);

    Dialogs.Expect(TDialogKind::YesNo, mrYes);
    Shell.btnDisconnAllUserClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shell.ServerSocket().Connections().isEmpty(); }, 5000));
    EXPECT_EQ(Service.ActiveCount(), 0);
    EXPECT_TRUE(Shell.Active());
}

TEST_F(ShellFixture, AccountManagerAndPortChangeOnlyWhileStopped)
{
    EXPECT_TRUE(Shell.CanOpenAccManager());
    EXPECT_TRUE(Shell.CanChangePort());
    Start();
    Dialogs.Expect(TDialogKind::Info).Expect(TDialogKind::Info);
    EXPECT_FALSE(Shell.CanOpenAccManager());
    EXPECT_FALSE(Shell.CanChangePort());
    EXPECT_EQ(Dialogs.Texts(), QStringList({QStringLiteral("请先停止服务后，再执行\"账套管理\"。"),
                                            QStringLiteral("请先停止服务后，再执行\"更改端口号\"。")}));
}

TEST_F(ShellFixture, NewPortIsAppliedOnlyOnYes)
{
    const quint16 before = Shell.ServerSocket().Port();
    Dialogs.Expect(TDialogKind::YesNo, mrNo);
    EXPECT_FALSE(Shell.ApplyNewPort(8000));
    EXPECT_EQ(Shell.ServerSocket().Port(), before);
    EXPECT_FALSE(QFile::exists(Settings::ServerSettingsPath()));

    Dialogs.Expect(TDialogKind::YesNo, mrYes);
    EXPECT_TRUE(Shell.ApplyNewPort(8000));
    EXPECT_EQ(Shell.ServerSocket().Port(), 8000);
    EXPECT_EQ(Settings::ReadServerPort(), 8000);
}

TEST(VersionReport, ServicePackNoteForOldSqlServer2000Only)
{
    const QString sql2000 = QStringLiteral("当前安装的SQL Server 2000(或MSDE)版本为：");
    const QString note = QStringLiteral("\r\n\r\n{提示：您的SQL Server 2000(或MSDE)未安装SP4补丁}");
    const struct
    {
        int Class;
        const char* Text;
        QString Expected;
    } cases[] = {
        {8, "8.00.760", sql2000 + "8.00.760" + note},
        {8, "8.00.194", sql2000 + "8.00.194" + note},
        {8, "8.00.2039", sql2000 + "8.00.2039"},
        {8, "8.00.2282", sql2000 + "8.00.2282"},
        {8, "8.00.1999", sql2000 + "8.00.1999" + note},
        {9, "9.00.5000", QStringLiteral("当前安装的SQL Server 2005(或Express)版本为：9.00.5000")},
        {10, "10.0.2531.", QStringLiteral("当前安装的SQL Server 2008(或Express)版本为：10.0.2531.")},
        {0, "Local SQL 1.0", QStringLiteral("当前安装的数据库服务器版本为：Local SQL 1.0")},
        {0, "", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionReportText({c.Class, QString::fromLatin1(c.Text)}), c.Expected) << c.Text;
}

TEST_F(ShellFixture, VersionCommandShowsTheReportOrNothing)
{
    Database.Version = {9, QStringLiteral("9.00.5000")};
    Dialogs.Expect(TDialogKind::Info);
    Shell.btnSQLVersionClick();
    EXPECT_EQ(Dialogs.Shown.last().Caption, QStringLiteral("提示"));
    Database.Version = {0, QString()};
    Shell.btnSQLVersionClick();
    EXPECT_EQ(Dialogs.Shown.size(), 1);
}

TEST_F(ShellFixture, AllowedClientsSettingIsReadAtEveryStart)
{
    TProfileFile settings(Settings::ServerSettingsPath());
    settings.WriteString(QStringLiteral("ServerInfo"), QStringLiteral("AllowedClients"),
                         QStringLiteral("10.9.9.9"));
    Start();
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, Shell.ServerSocket().Port());
    EXPECT_TRUE(QTest::qWaitFor([&] { return refused.state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_TRUE(Shell.ServerSocket().Connections().isEmpty());
    Shell.SetServerActive(false);

    settings.WriteString(QStringLiteral("ServerInfo"), QStringLiteral("AllowedClients"),
                         QStringLiteral("bogus"));
    Dialogs.Expect(TDialogKind::Error);
    Shell.SetServerActive(true);
    EXPECT_FALSE(Shell.Active());
    EXPECT_TRUE(Dialogs.Shown.last().Text.contains(QStringLiteral("bogus")));

    settings.WriteString(QStringLiteral("ServerInfo"), QStringLiteral("AllowedClients"),
                         QStringLiteral("127.0.0.0/8"));
    Start();
    QTcpSocket allowed;
    allowed.connectToHost(QHostAddress::LocalHost, Shell.ServerSocket().Port());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shell.ServerSocket().Connections().size() == 1; }, 5000));
}
