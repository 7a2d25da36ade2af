// The program run without anyone at the screen: stopped by a signal, started without a display.
#include "ServerProgram.h"

#include <QProcess>
#include <gtest/gtest.h>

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
