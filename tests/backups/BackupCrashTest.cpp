// Runs that meet a full disk or are killed: older backups stay intact, no partial file ever carries a
// final name, and the next run completes.
#include "BackupFixture.h"
#include "TempInstance.h"
#include "backups/BackupPlan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

namespace {

// Every ".cwz" in the folder with its Adler-32; a file that fails the check fails the test.
QMap<QString, quint32> CheckedBackups(const QString& folder)
{
    QMap<QString, quint32> backups;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.cwz")}, QDir::Files)) {
        quint32 adler = 0;
        QString error;
        EXPECT_TRUE(TBackupRunner::CheckPackedFile(folder + u'/' + name, adler, error))
            << name.toStdString() << ": " << error.toStdString();
        backups.insert(name, adler);
    }
    return backups;
}

// A run of the plan in a child process: this test program again, running only BackupChild.
QProcess* StartChild(const QString& programDir, const QString& destination, qint64 fileSizeLimit = 0)
{
    auto* child = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RUVIR_BACKUP_CHILD_DIR"), programDir);
    environment.insert(QStringLiteral("RUVIR_BACKUP_CHILD_DEST"), destination);
    environment.insert(QStringLiteral("RUVIR_BACKUP_CHILD_FSIZE"), QString::number(fileSizeLimit));
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=BackupChild.DISABLED_RunPlan"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    EXPECT_TRUE(child->waitForStarted(60000));
    return child;
}

// A small file system of its own (tmpfs) when the test may mount one; else empty text.
QString MountSmallDisk(const QString& path, int megabytes)
{
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(megabytes) + "m";
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) != 0)
        return QString();
    return path;
}

} // namespace

// The child's part: one run of the plan in the given folders, on the instance RUVIR_SQL_CONFIG names.
TEST(BackupChild, DISABLED_RunPlan)
{
    const QString programDir = qEnvironmentVariable("RUVIR_BACKUP_CHILD_DIR");
    ASSERT_FALSE(programDir.isEmpty());
    SetAppDirOverride(programDir);
    if (const qint64 limit = qEnvironmentVariable("RUVIR_BACKUP_CHILD_FSIZE").toLongLong(); limit > 0) {
        // Writes past the limit fail with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{rlim_t(limit), rlim_t(limit)};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &size), 0);
    }
    auto connection = sqlserver::createLocalConnection();
    ASSERT_TRUE(connection->open(sqlserver::test::TempInstance::connectionString("VEVOREraVudo")))
        << connection->lastError();
    TBackupPlan plan;
    plan.Destination = qEnvironmentVariable("RUVIR_BACKUP_CHILD_DEST");
    plan.KeepDaily = plan.KeepWeekly = plan.KeepMonthly = 0;
    const TBackupRunResult run = TBackupRunner(*connection, plan).Run();
    std::printf("%s\n", run.Notice().toUtf8().constData());
    EXPECT_TRUE(run.Ok());
}

TEST_F(BackupFixture, AFullDiskKeepsEveryOlderBackupAndSaysSo)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("公司"));
    FillSet(QStringLiteral("001"), 6000);
    TBackupPlan plan = Plan(QString());
    plan.Catalogue = false;
    QString small = MountSmallDisk(Dir.File(QStringLiteral("small")), 4);
    const bool mounted = !small.isEmpty();
    if (!mounted)
        small = Dir.File(QStringLiteral("small")); // the file-size limit of a child stands in for it
    plan.Destination = small;
    const TBackupRunResult first = RunPlan(plan);
    ASSERT_TRUE(first.Ok()) << first.Notice().toStdString();
    const QMap<QString, quint32> before = CheckedBackups(small);
    ASSERT_EQ(before.size(), 1);

    FillSet(QStringLiteral("001"), 3000, 10000); // the next backup is larger than the space left
    QString notice;
    if (mounted) {
        // Fill the disk until less than the first backup's size is free.
        QFile filler(small + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 << 10, 'x');
        const qint64 keepFree = first.Sets[0].Bytes / 2;
        while (filler.write(block) == block.size() && QStorageInfo(small).bytesAvailable() > keepFree) {
            filler.flush();
        }
        filler.close();
        const TBackupRunResult full = RunPlan(plan);
        ASSERT_EQ(full.Sets.size(), 1);
        EXPECT_FALSE(full.Sets[0].Ok);
        EXPECT_TRUE(full.Sets[0].File.isEmpty());
        notice = full.Notice();
        EXPECT_TRUE(notice.contains(QStringLiteral("磁盘空间不足"))) << notice.toStdString();
        QFile::remove(small + QStringLiteral("/filler"));
    } else {
        std::unique_ptr<QProcess> child(StartChild(Dir.Path(), small, first.Sets[0].Bytes));
        ASSERT_TRUE(child->waitForFinished(300000));
        notice = QString::fromUtf8(child->readAllStandardOutput());
        EXPECT_NE(child->exitCode(), 0);
    }
    EXPECT_TRUE(notice.contains(QStringLiteral("账套“001”没有备份"))) << notice.toStdString();
    // The older backup is as it was, and nothing of the failed one is left.
    EXPECT_EQ(CheckedBackups(small), before);
    EXPECT_EQ(Files(small), QStringList(before.keys()));

    const TBackupRunResult after = RunPlan(plan);
    EXPECT_TRUE(after.Ok()) << after.Notice().toStdString();
    EXPECT_EQ(CheckedBackups(small).size(), 2);
    if (mounted)
        ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
}

TEST_F(BackupFixture, KilledRunsLeaveOlderBackupsIntactAndTheNextRunCompletes)
{
    for (int i = 1; i <= 3; ++i) {
        MakeSet(i, QStringLiteral("00%1").arg(i), QStringLiteral("公司%1").arg(i));
        FillSet(QStringLiteral("00%1").arg(i), 4000);
    }
    const QString destination = Dir.File(QStringLiteral("auto"));
    // A whole run in a child, to learn how long one takes.
    QElapsedTimer clock;
    clock.start();
    {
        std::unique_ptr<QProcess> child(StartChild(Dir.Path(), destination));
        ASSERT_TRUE(child->waitForFinished(300000));
        ASSERT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
    }
    qint64 whole = std::max<qint64>(clock.elapsed(), 50);
    QMap<QString, quint32> earlier = CheckedBackups(destination);
    ASSERT_EQ(earlier.size(), 4);

    int killed = 0;
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        clock.restart();
        std::unique_ptr<QProcess> child(StartChild(Dir.Path(), destination));
        // Somewhere in the run: the kill's moment is random, not a synchronisation.
        const int delay = int(QRandomGenerator::global()->bounded(whole));
        child->waitForFinished(delay);
        if (child->state() != QProcess::NotRunning) {
            ::kill(pid_t(child->processId()), SIGKILL);
            ++killed;
            ASSERT_TRUE(child->waitForFinished(60000));
        } else {
            // A run that ended first was shorter than the first one (the machine's load changes): later
            // kills fall within the shortest run seen.
            whole = std::max<qint64>(std::min(whole, clock.elapsed()), 50);
        }

        // Every earlier backup is intact; every final name is a complete backup.
        const QMap<QString, quint32> now = CheckedBackups(destination);
        for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
            EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
        // The next run completes and leaves nothing behind but final names.
        const TBackupRunResult next = RunPlan(Plan(destination));
        EXPECT_TRUE(next.Ok()) << next.Notice().toStdString();
        for (const QString& name : Files(destination))
            EXPECT_TRUE(name.endsWith(QLatin1String(".cwz"))) << name.toStdString();
        earlier = CheckedBackups(destination);
    }
    EXPECT_GE(killed, 10); // most trials end in the middle of a run
    // The killed runs' intermediate files in the program's Temp folder are gone too.
    EXPECT_TRUE(QDir(Dir.File(QStringLiteral("Temp"))).entryList({QStringLiteral("#mw$cw&auto*")}).isEmpty())
        << Files(Dir.File(QStringLiteral("Temp"))).join(u' ').toStdString();
    // Every set is still whole in the instance.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Goods(QStringLiteral("00%1").arg(i)).size(), 4000);
}
