#include "backups/Retention.h"
#include "backups/BackupPlan.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

QDateTime Day(int year, int month, int day, int hour = 21)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

QString Name(const QDateTime& time)
{
    return BackupPlan::BackupFileName(QStringLiteral("001"), time);
}

// A folder of one set's backups, as the runs leave it: each run adds one and applies the retention.
struct TFolder
{
    QList<TBackupCopy> Copies;

    void Run(const QDateTime& time, const TRetention& keep, bool good = true)
    {
        Copies.append({Name(time), time, good});
        const QStringList deleted = SelectForDeletion(Copies, keep);
        Copies.removeIf([&](const TBackupCopy& c) { return deleted.contains(c.File); });
    }
    QSet<QString> Files() const
    {
        QSet<QString> files;
        for (const TBackupCopy& c : Copies)
            files.insert(c.File);
        return files;
    }
};

QSet<QString> Names(const QList<QDateTime>& times)
{
    QSet<QString> names;
    for (const QDateTime& t : times)
        names.insert(Name(t));
    return names;
}

} // namespace

TEST(RetentionTest, AYearOfDailyRunsKeepsExactlyTheExpectedFiles)
{
    const TRetention keep{7, 4, 6};
    TFolder folder;
    for (QDate d(2025, 1, 1); d <= QDate(2025, 12, 31); d = d.addDays(1)) {
        folder.Run(QDateTime(d, QTime(21, 0)), keep);
        // The run just made is the newest good backup and is always there.
        ASSERT_TRUE(folder.Files().contains(Name(QDateTime(d, QTime(21, 0))))) << d.toString().toStdString();
        ASSERT_LE(folder.Copies.size(), 7 + 4 + 6);
    }
    // 31 December 2025 is a Wednesday. Daily: 25 to 31 December. Weekly (weeks from Monday): the Sundays
    // 28 (already daily), 21 and 14 December. Monthly: the last day of December back to July.
    const QSet<QString> expected =
        Names({Day(2025, 12, 25), Day(2025, 12, 26), Day(2025, 12, 27), Day(2025, 12, 28), Day(2025, 12, 29),
               Day(2025, 12, 30), Day(2025, 12, 31), Day(2025, 12, 21), Day(2025, 12, 14), Day(2025, 11, 30),
               Day(2025, 10, 31), Day(2025, 9, 30), Day(2025, 8, 31), Day(2025, 7, 31)});
    EXPECT_EQ(folder.Files(), expected);

    // Applying the rules at once to the whole year gives the same files as applying them after each run.
    QList<TBackupCopy> whole;
    for (QDate d(2025, 1, 1); d <= QDate(2025, 12, 31); d = d.addDays(1))
        whole.append({Name(QDateTime(d, QTime(21, 0))), QDateTime(d, QTime(21, 0)), true});
    QSet<QString> left;
    const QStringList deleted = SelectForDeletion(whole, keep);
    for (const TBackupCopy& c : whole)
        if (!deleted.contains(c.File))
            left.insert(c.File);
    EXPECT_EQ(left, expected);
}

TEST(RetentionTest, MissedDaysAndSeveralRunsADayKeepTheNewestOfEachPeriod)
{
    const TRetention keep{3, 0, 2};
    TFolder folder;
    // Two runs on 2 March (the later one counts for the day), the machine off from 4 to 20 March, runs
    // again from 21 to 23 March; the monthly copy of February is its last run.
    for (const QDateTime& t : {Day(2026, 2, 10), Day(2026, 2, 27), Day(2026, 3, 2, 9), Day(2026, 3, 2),
                               Day(2026, 3, 3), Day(2026, 3, 21), Day(2026, 3, 22), Day(2026, 3, 23)})
        folder.Run(t, keep);
    EXPECT_EQ(folder.Files(),
              Names({Day(2026, 3, 21), Day(2026, 3, 22), Day(2026, 3, 23), Day(2026, 2, 27)}));
}

TEST(RetentionTest, NeverDeletesTheNewestGoodBackup)
{
    const QList<TBackupCopy> copies = {
        {QStringLiteral("old"), Day(2026, 1, 1), true},
        {QStringLiteral("good"), Day(2026, 1, 2), true},
        {QStringLiteral("bad-older"), Day(2026, 1, 1, 22), false},
        {QStringLiteral("bad-newer"), Day(2026, 1, 3), false},
    };
    struct Case
    {
        TRetention Keep;
        QStringList Deleted;
    } const cases[] = {
        {{0, 0, 0}, {QStringLiteral("bad-older")}},                        // keep all good ones
        {{1, 0, 0}, {QStringLiteral("old"), QStringLiteral("bad-older")}}, // the newest good only
        {{0, 1, 0}, {QStringLiteral("old"), QStringLiteral("bad-older")}},
        {{2, 0, 0}, {QStringLiteral("bad-older")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectForDeletion(copies, c.Keep), c.Deleted)
            << c.Keep.Daily << "/" << c.Keep.Weekly << "/" << c.Keep.Monthly;
    // Nothing good at all: nothing is deleted.
    EXPECT_TRUE(SelectForDeletion({{QStringLiteral("bad"), Day(2026, 1, 1), false}}, {1, 1, 1}).isEmpty());
}
