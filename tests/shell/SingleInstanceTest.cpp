#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// A second start of the real program, in the same runtime directory, brings the first copy forward and
// ends at once without a window.
TEST(SingleInstance, SecondProcessBringsTheFirstForwardAndEnds)
{
    QTemporaryDir state;
    qputenv("RUVIR_STATE_DIR", state.path().toLocal8Bit());

    TSingleInstance first;
    ASSERT_TRUE(first.Start());
    QSignalSpy forward(&first, &TSingleInstance::BringForward);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(RUVIR_SERVER_BIN), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    // The event loop must run meanwhile so that the first copy can take the request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return forward.count() == 1; }, 5000));
    qunsetenv("RUVIR_STATE_DIR");
}

TEST(SingleInstance, LeftoverSocketOfADeadCopyIsTakenOver)
{
    QTemporaryDir state;
    qputenv("RUVIR_STATE_DIR", state.path().toLocal8Bit());
    QFile leftover(TSingleInstance::ServerName());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    TSingleInstance instance;
    EXPECT_TRUE(instance.Start());
    TSingleInstance second;
    EXPECT_FALSE(second.Start());
    EXPECT_EQ(second.RunningPid(), QCoreApplication::applicationPid());
    EXPECT_TRUE(second.Error().isEmpty());
    qunsetenv("RUVIR_STATE_DIR");
}

// Two copies started at the same moment: one runs on, the other ends.
TEST(SingleInstance, TwoCopiesStartedTogetherLeaveOneRunning)
{
    QTemporaryDir state;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUVIR_STATE_DIR"), state.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No database server: the copy that runs waits for one and does nothing else.
    env.insert(QStringLiteral("RUVIR_SQL_CONFIG"), state.filePath(QStringLiteral("none.conf")));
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

// Without a screen there is no window to bring forward: a second copy of the same installation says
// which process runs and ends with status 4, whatever the runtime folder; another installation runs.
TEST(SingleInstance, SecondHeadlessCopyNamesTheRunningOneAndEndsWithStatusFour)
{
    QTemporaryDir state, other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUVIR_STATE_DIR"), state.path());
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("RUVIR_SQL_CONFIG"), state.filePath(QStringLiteral("none.conf")));
    QProcess first, second, elsewhere;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(RUVIR_SERVER_BIN), {QStringLiteral("--headless")});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first copy says it waits for its database server once it holds the lock.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return first.readAllStandardError().contains("waiting for it") ||
                   first.state() != QProcess::Running;
        },
        60000));
    ASSERT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(QFileInfo(state.filePath(QStringLiteral("run"))).permissions() & 0x0077, 0);

    second.setProcessEnvironment(env);
    second.start(QStringLiteral(RUVIR_SERVER_BIN), {QStringLiteral("--headless")});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 4);
    EXPECT_TRUE(second.readAllStandardError().contains("another copy runs for this installation (process " +
                                                       QByteArray::number(first.processId()) + ","));

    env.insert(QStringLiteral("RUVIR_STATE_DIR"), other.path());
    elsewhere.setProcessEnvironment(env);
    elsewhere.start(QStringLiteral(RUVIR_SERVER_BIN), {QStringLiteral("--headless")});
    ASSERT_TRUE(elsewhere.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return elsewhere.readAllStandardError().contains("waiting for it") ||
                   elsewhere.state() != QProcess::Running;
        },
        60000));
    EXPECT_EQ(elsewhere.state(), QProcess::Running);
    for (QProcess* copy : {&first, &elsewhere}) {
        copy->terminate();
        ASSERT_TRUE(copy->waitForFinished(60000));
        EXPECT_EQ(copy->exitCode(), 0);
    }
}
