// The program run without anyone at the screen: stopped by a signal, started without a display.
#include "ServerProgram.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString Password = QString::fromUtf8(sqlserver::test::TempInstance::kPassword);

struct UnattendedFixture : testing::Test
{
    TServerProgram Server;

    std::string Scalar(const std::string& sql) const
    {
        sqlserver::Recordset rows;
        auto db = Server.Instance.connect();
        if (!db->openQuery(sql, rows))
            return db->lastError();
        return rows.eof() ? "<none>" : rows.field(size_t(0)).toString();
    }
    std::string OpenRows() const
    {
        return Scalar("select count(*) from VEVOREraVudo..T_ClientLog where Closed=0");
    }
};

} // namespace

TEST_F(UnattendedFixture, TerminationSignalClosesTheOpenLoginRowsAndEndsWithStatusZero)
{
    Server.WriteSettings(Password);
    QProcessEnvironment env = Server.Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Server.Start({}, env);
    ASSERT_TRUE(Server.WaitListening()) << Server.Process.readAllStandardError().toStdString();

    QProcess client;
    client.start(QStringLiteral(RUVIR_BIN_DIR "/ruvir-client"),
                 {QStringLiteral("--port"), QString::number(Server.Port), QStringLiteral("announce"),
                  QStringLiteral("--db"), QStringLiteral("001"), QStringLiteral("--acc"),
                  QStringLiteral("甲公司"), QStringLiteral("--user"), QStringLiteral("admin"),
                  QStringLiteral("--hold"), QStringLiteral("600")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return OpenRows() == "1"; }, 60000)) << OpenRows();

    ASSERT_EQ(::kill(pid_t(Server.Process.processId()), SIGTERM), 0);
    ASSERT_TRUE(Server.Finish());
    EXPECT_EQ(Server.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Server.Process.exitCode(), 0) << Server.Process.readAllStandardError().toStdString();
    EXPECT_EQ(OpenRows(), "0");
    EXPECT_EQ(Scalar("select count(*) from VEVOREraVudo..T_ClientLog where Closed=1 and LoginUser='admin'"),
              "1");
    client.kill();
    client.waitForFinished(10000);
}

namespace {

// A service manager's notify socket: the datagrams the program sends to $NOTIFY_SOCKET.
class TNotifySocket
{
public:
    explicit TNotifySocket(const QString& path) : FPath(QFile::encodeName(path))
    {
        FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, FPath.constData(), size_t(FPath.size()));
        ::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    ~TNotifySocket() { ::close(FSocket); }
    // What has arrived so far.
    QByteArray Received()
    {
        char buffer[4096];
        ssize_t size;
        while ((size = ::recv(FSocket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            FReceived += QByteArray(buffer, int(size)) + '\n';
        return FReceived;
    }

private:
    QByteArray FPath;
    QByteArray FReceived;
    int FSocket = -1;
};

} // namespace

// Without a screen nobody can type the sa password: a start whose stored and given passwords all fail
// ends with status 3 and says how to give one.
TEST_F(UnattendedFixture, HeadlessStartWithoutAWorkingPasswordEndsWithStatusThree)
{
    Server.WriteSettings(QStringLiteral("stale"));
    for (const QString& given : {QString(), QStringLiteral("wrong")}) {
        QProcessEnvironment env = Server.Environment();
        if (!given.isEmpty())
            env.insert(QStringLiteral("MSSQL_SA_PASSWORD"), given);
        Server.Start({QStringLiteral("--headless")}, env);
        ASSERT_TRUE(Server.Finish());
        const QString err = QString::fromUtf8(Server.Process.readAllStandardError());
        EXPECT_EQ(Server.Process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(Server.Process.exitCode(), 3) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("no sa password connects"))) << err.toStdString();
        EXPECT_FALSE(Server.Listening());
    }
}

// The password as a systemd credential; readiness told once the service listens; SIGTERM ends it with 0.
TEST_F(UnattendedFixture, HeadlessStartTakesTheCredentialAndTellsTheServiceManager)
{
    Server.WriteSettings(QStringLiteral("stale"));
    QTemporaryDir credentials;
    QFile credential(credentials.filePath(QStringLiteral("sa-password")));
    ASSERT_TRUE(credential.open(QIODevice::WriteOnly));
    credential.write(Password.toUtf8() + "\n");
    credential.close();
    TNotifySocket manager(Server.Runtime.filePath(QStringLiteral("notify")));
    QProcessEnvironment env = Server.Environment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // no display: without a screen by itself
    env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
    env.insert(QStringLiteral("NOTIFY_SOCKET"), Server.Runtime.filePath(QStringLiteral("notify")));
    Server.Start({}, env);
    ASSERT_TRUE(Server.WaitListening()) << Server.Process.readAllStandardError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.Received().contains("READY=1"); }, 30000));

    ASSERT_EQ(::kill(pid_t(Server.Process.processId()), SIGTERM), 0);
    ASSERT_TRUE(Server.Finish());
    EXPECT_EQ(Server.Process.exitCode(), 0);
    EXPECT_TRUE(manager.Received().contains("STOPPING=1"));
    const QString err = QString::fromUtf8(Server.Process.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("serving the client programs on port %1").arg(Server.Port)))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("QStandardPaths"))) << err.toStdString(); // no Qt noise
    SetAppDirOverride(Server.State.path());
    EXPECT_EQ(Settings::ReadLoginInfo().SAPassword, Password); // the one that connected is kept
    SetAppDirOverride(QString());
}
