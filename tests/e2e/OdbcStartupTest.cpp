// The start of the program with a database server in its settings: it works through ODBC on the server
// they name, whatever the login settings' ServerName says; a server that does not answer is waited for,
// and one that refuses for another reason than the password is told once.
#include "ServerRun.h"
#include "StartupFixture.h"
#include "client/ServerSocket.h"
#include "odbc/OdbcConnection.h"
#include "shell/ProfileFile.h"
#include "shell/ServerContext.h"
#include "shell/Settings.h"
#include "shell/StartupSequence.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The same fixture as the start-up cases', under its own name for the cases of the ODBC connection alone.
struct OdbcStartupFixture : StartupFixture
{
};

} // namespace

TEST_F(OdbcStartupFixture, TheServerOfTheSettingsOverOdbcWhateverServerNameSays)
{
    ASSERT_TRUE(TProfileFile(Settings::LoginSettingsPath())
                    .WriteString(QStringLiteral("LoginInfo"), QStringLiteral("ServerName"),
                                 QStringLiteral("elsewhere")));
    TServerRun start;
    start.Tick();
    ASSERT_TRUE(start.Server.Shell.Active()) << Dialogs.Texts().join(u'|').toStdString();
    EXPECT_EQ(start.Server.Link.FLinkServer, E2EServerName(*Database));
    EXPECT_NE(dynamic_cast<odbc::OdbcConnection*>(&start.Server.Link.AccListDB()), nullptr);
    EXPECT_NE(dynamic_cast<odbc::OdbcConnection*>(start.Server.Link.NewConnection().get()), nullptr);
    EXPECT_EQ(QString::fromStdString(start.Server.Link.AccListDB().currentDatabase()),
              QStringLiteral("VEVOREraVudo"));
}

TEST_F(OdbcStartupFixture, AServerThatDoesNotAnswerIsWaitedForWithoutAWord)
{
    // A port held without listening: connections to it are refused, and nobody else can take it.
    QTcpSocket held;
    ASSERT_TRUE(held.bind(QHostAddress::LocalHost, 0));
    SetDatabase("Server", QStringLiteral("127.0.0.1,%1").arg(held.localPort()));
    TServerRun start;
    for (int i = 0; i < 3; ++i)
        start.Tick();
    EXPECT_TRUE(Dialogs.Shown.isEmpty());
    EXPECT_FALSE(start.Server.Shell.Active());
    EXPECT_TRUE(start.Timer.isActive());
    EXPECT_FALSE(start.Quit);
}

TEST_F(OdbcStartupFixture, ADriverThatCannotConnectIsToldOnceAndTheProgramEnds)
{
    SetDatabase("Driver", QStringLiteral("No Such Driver"));
    Dialogs.Expect(TDialogKind::Info);
    TServerRun start;
    start.Tick();
    EXPECT_TRUE(start.Quit);
    EXPECT_FALSE(start.Server.Shell.Active());
    ASSERT_EQ(Dialogs.Shown.size(), 1);
    EXPECT_TRUE(Dialogs.Shown[0].Text.startsWith(QStringLiteral("不能联接数据库服务器“") +
                                                 E2EServerName(*Database) + QStringLiteral("”：")))
        << Dialogs.Shown[0].Text.toStdString();
    EXPECT_TRUE(Dialogs.Shown[0].Text.contains(QStringLiteral("[Database]")));
}
