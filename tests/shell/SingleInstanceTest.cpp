#include "shell/SingleInstance.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// A second start of the real program, in the same runtime directory, brings the first copy forward and
// ends at once without a window.
TEST(SingleInstance, SecondProcessBringsTheFirstForwardAndEnds)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

    TSingleInstance first;
    ASSERT_TRUE(first.Start());
    QSignalSpy forward(&first, &TSingleInstance::BringForward);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(RUVIR_SERVER_BIN), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    // The event loop must run meanwhile so that the first copy can take the request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return forward.count() == 1; }, 5000));

    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SingleInstance, LeftoverSocketOfADeadCopyIsTakenOver)
{
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QFile leftover(TSingleInstance::ServerName());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    TSingleInstance instance;
    EXPECT_TRUE(instance.Start());
    TSingleInstance second;
    EXPECT_FALSE(second.Start());
    qputenv("XDG_RUNTIME_DIR", saved);
}

// Two copies started at the same moment: one runs on, the other ends.
TEST(SingleInstance, TwoCopiesStartedTogetherLeaveOneRunning)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No database server: the copy that runs waits for one and does nothing else.
    env.insert(QStringLiteral("RUVIR_SQL_CONFIG"), runtime.filePath(QStringLiteral("none.conf")));
    QProcess copies[2];
    for (QProcess& copy : copies) {
        copy.setProcessEnvironment(env);
        copy.start(QStringLiteral(RUVIR_SERVER_BIN), {});
    }
    for (QProcess& copy : copies)
        ASSERT_TRUE(copy.waitForStarted(10000));
    const auto running = [&] {
        return int(copies[0].state() != QProcess::NotRunning) +
               int(copies[1].state() != QProcess::NotRunning);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return running() == 1; }, 20000));
    QTest::qWait(1000);
    EXPECT_EQ(running(), 1);
    for (QProcess& copy : copies) {
        copy.kill();
        copy.waitForFinished(5000);
    }
}
