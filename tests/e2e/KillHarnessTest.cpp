// Backups, restores and purges of ruvir-accounts killed (SIGKILL) at random points: after the next start
// (the instance's and a run of the tool) nothing of them is left in the program's folders or beside the
// backup they wrote, no purge is left half done, and every set can still be purged.
// RUVIR_KILL_ROUNDS (default 6) and RUVIR_KILL_SEED (default: random, printed) make longer runs;
// scripts/crash-harness.sh runs one.
#include "AccountsToolFixture.h"
#include "sqlserver/instance/Instance.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>

namespace {

struct KillHarness : AccountsToolFixture
{
    // Starts the tool and kills it after delayMs (or lets it end first); true when it was killed.
    bool RunKilled(const QStringList& arguments, int delayMs)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUVIR_SA_PASSWORD"), Password);
        env.insert(QStringLiteral("RUVIR_ADMIN_PASSWORD"), QStringLiteral("admin"));
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(ProgramDir.filePath(QStringLiteral("ruvir-accounts")), arguments);
        EXPECT_TRUE(process.waitForStarted(60000));
        const bool ended = process.waitForFinished(delayMs);
        if (!ended)
            ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(60000); // false for a killed process: its state tells
        EXPECT_EQ(process.state(), QProcess::NotRunning);
        return !ended;
    }
    // How long an uninterrupted run takes here and now, in milliseconds: the range of the kill points.
    int Duration(const QStringList& arguments)
    {
        QElapsedTimer timer;
        timer.start();
        const TRun run = Run(arguments);
        EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
        return int(timer.elapsed()) + 1;
    }
    // The files a run left in the program's folders: all of Temp's, and the hidden ones of Backup.
    QStringList Leftovers()
    {
        QStringList found;
        const QDir::Filters filter = QDir::Files | QDir::Hidden | QDir::System;
        for (const QString& name : QDir(File("Temp")).entryList(filter))
            found << QStringLiteral("Temp/") + name;
        for (const QString& name : QDir(File("Backup")).entryList(filter))
            if (name.startsWith(u'.'))
                found << QStringLiteral("Backup/") + name;
        return found;
    }
    QStringList Column(const char* sql)
    {
        sqlserver::Recordset rows;
        EXPECT_TRUE(Link.AccListDB().openQuery(sql, rows)) << Link.AccListDB().lastError();
        QStringList values;
        for (; !rows.eof(); rows.next())
            values << QString::fromStdString(rows.field(size_t(0)).toString());
        return values;
    }
};

} // namespace

TEST_F(KillHarness, KilledRunsLeaveNothingAndEverySetStaysPurgeable)
{
    const int rounds = qEnvironmentVariableIsSet("RUVIR_KILL_ROUNDS")
                           ? qEnvironmentVariableIntValue("RUVIR_KILL_ROUNDS")
                           : 6;
    const quint32 seed = qEnvironmentVariableIsSet("RUVIR_KILL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("RUVIR_KILL_SEED"))
                             : QRandomGenerator::global()->generate();
    std::printf("kill harness: %d rounds, seed %u\n", rounds, seed);
    QRandomGenerator random(seed);

    // In the program's Backup folder, which every start clears of what killed runs left.
    ASSERT_TRUE(QDir().mkpath(File("Backup")));
    const QString backup = File("Backup/001.cwz");
    const int backupTime = Duration({QStringLiteral("backup"), QStringLiteral("001"), backup});
    const int restoreTime =
        Duration({QStringLiteral("restore"), backup, QStringLiteral("--code"), QStringLiteral("900")});
    ASSERT_EQ(Run({QStringLiteral("recycle"), QStringLiteral("900")}).Status, 0);
    const int purgeTime = Duration({QStringLiteral("purge"), QStringLiteral("900")});

    int killed = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString code = QStringLiteral("%1").arg(100 + round);
        QStringList arguments;
        int range = 0;
        switch (round % 3) {
        case 0:
            arguments = {QStringLiteral("backup"), QStringLiteral("001"), File("Backup/k.cwz")};
            range = backupTime;
            break;
        case 1:
            arguments = {QStringLiteral("restore"), backup, QStringLiteral("--code"), code};
            range = restoreTime;
            break;
        default:
            // A set of its own to purge, in the recycle bin.
            ASSERT_EQ(Run({QStringLiteral("restore"), backup, QStringLiteral("--code"), code}).Status, 0);
            ASSERT_EQ(Run({QStringLiteral("recycle"), code}).Status, 0);
            arguments = {QStringLiteral("purge"), code};
            range = purgeTime;
        }
        const int delay = int(random.bounded(range + 1));
        killed += RunKilled(arguments, delay);

        // The next start: the instance's, then the tool's.
        std::string error;
        ASSERT_TRUE(sqlserver::Instance::start(Instance.config(), error)) << error;
        const TRun list = Run({QStringLiteral("list")});
        ASSERT_EQ(list.Status, 0) << list.Err.toStdString();
        EXPECT_EQ(Leftovers(), QStringList())
            << "round " << round << ": " << arguments.join(u' ').toStdString() << " killed after " << delay
            << " ms";
        EXPECT_EQ(Column("select DBName from AccList where DelFlag not in (0, 1)"), QStringList())
            << "round " << round;
    }
    std::printf("kill harness: %d of %d runs killed before their end\n", killed, rounds);

    // Every set the rounds left, live or in the recycle bin, can be purged for good.
    for (const QString& line : Run({QStringLiteral("list")}).Out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        ASSERT_EQ(fields.size(), 3) << line.toStdString();
        if (fields[2] == QLatin1String("live")) {
            ASSERT_EQ(Run({QStringLiteral("recycle"), fields[0]}).Status, 0) << fields[0].toStdString();
        }
        const TRun purge = Run({QStringLiteral("purge"), fields[0]});
        EXPECT_EQ(purge.Status, 0) << fields[0].toStdString() << ": " << purge.Err.toStdString();
    }
    EXPECT_EQ(Run({QStringLiteral("list")}).Out, QString());
    EXPECT_EQ(Leftovers(), QStringList());
}
