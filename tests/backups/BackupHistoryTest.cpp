#include "backups/BackupHistory.h"
#include "BackupFixture.h"
#include "backups/BackupScheduler.h"

#include <QEventLoop>
#include <QTimer>

namespace {

QDateTime At(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
}

TSetBackupResult SetResult(const char* code, const char* start, bool ok, const QString& mirrorError = {})
{
    TSetBackupResult set;
    set.Code = QString::fromLatin1(code);
    set.Start = At(start);
    set.Ok = ok;
    set.File = ok ? QStringLiteral("/backups/%1.cwz").arg(set.Code) : QString();
    set.Bytes = ok ? 1234 : 0;
    set.Adler = 0xA1B2C3D4;
    set.Error = ok ? QString() : QStringLiteral("账套“%1”没有备份：磁盘空间不足").arg(set.Code);
    set.MirrorError = mirrorError;
    return set;
}

// Waits for the scheduler's run to end; a generous limit keeps a broken run from hanging the test.
bool WaitForRun(TBackupScheduler& scheduler)
{
    if (!scheduler.Running())
        return true;
    QEventLoop loop;
    QObject::connect(&scheduler, &TBackupScheduler::RunFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(240000, &loop, &QEventLoop::quit);
    loop.exec();
    return !scheduler.Running();
}

} // namespace

TEST_F(BackupFixture, HistoryKeepsEveryRunAndTheLastGoodBackupOfEachSet)
{
    TBackupHistory history(Link.AccListDB());
    ASSERT_TRUE(history.EnsureTables()) << history.LastError().toStdString();
    ASSERT_TRUE(history.EnsureTables()); // a second time changes nothing
    EXPECT_FALSE(history.LastRunStart());

    TBackupRunResult first{
        At("2026-03-01 21:00"),
        At("2026-03-01 21:05"),
        {SetResult("001", "2026-03-01 21:00", true), SetResult("002", "2026-03-01 21:01", true)}};
    TBackupRunResult second{At("2026-03-02 21:00"),
                            At("2026-03-02 21:04"),
                            {SetResult("001", "2026-03-02 21:00", true, QStringLiteral("U 盘没有插上")),
                             SetResult("002", "2026-03-02 21:01", false)}};
    ASSERT_TRUE(history.RecordRun(first)) << history.LastError().toStdString();
    ASSERT_TRUE(history.RecordRun(second)) << history.LastError().toStdString();
    EXPECT_EQ(history.LastRunStart(), At("2026-03-02 21:00"));
    EXPECT_EQ(Rows(QStringLiteral("select RunID, Result from T_BackupRun order by RunID")),
              (QStringList{QStringLiteral("1|0"), QStringLiteral("2|2")}));
    EXPECT_EQ(Rows(QStringLiteral(
                  "select RunID, SetCode, Bytes, Checksum, Result from T_BackupFile order by KeyID")),
              (QStringList{QStringLiteral("1|001|1234|a1b2c3d4|0"), QStringLiteral("1|002|1234|a1b2c3d4|0"),
                           QStringLiteral("2|001|1234|a1b2c3d4|1"), QStringLiteral("2|002|0||2")}));

    const QList<TBackupSetState> states = history.SetStates();
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states[0].LastGood, At("2026-03-02 21:00")); // good without its copy still counts
    EXPECT_FALSE(states[0].LastFailed);
    EXPECT_EQ(states[1].LastGood, At("2026-03-01 21:01"));
    EXPECT_TRUE(states[1].LastFailed);
    EXPECT_TRUE(states[1].LastError.contains(QStringLiteral("磁盘空间不足")));

    struct Case
    {
        const char* Now;
        int WarnDays;
        QStringList Planned;
        const char* Text;
        bool Warning;
    } const cases[] = {
        {"2026-03-02 22:00", 2, {QStringLiteral("001")}, "账套001：2026-03-02 21:00", false},
        {"2026-03-05 22:00", 2, {QStringLiteral("001")}, "账套001：2026-03-02 21:00（已超过2天）", true},
        {"2026-03-02 22:00", 2, {QStringLiteral("002")}, "账套002：2026-03-01 21:01，最近一次备份失败", true},
        {"2026-03-02 22:00", 2, {QStringLiteral("003")}, "账套003：还没有成功的备份", true},
    };
    for (const Case& c : cases) {
        bool warning = false;
        EXPECT_EQ(BackupStatusText(states, c.Planned, c.WarnDays, At(c.Now), warning),
                  QString::fromUtf8(c.Text));
        EXPECT_EQ(warning, c.Warning) << c.Text;
    }
}

TEST_F(BackupFixture, SchedulerRunsAMissedRunAtItsStartAndNotAgainUntilTheNextTime)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("公司"));
    TBackupPlan plan = Plan(Dir.File(QStringLiteral("auto")));
    plan.TimeOfDay = QTime::currentTime().addSecs(-3600); // the time of day has passed
    if (plan.TimeOfDay > QTime::currentTime())
        plan.TimeOfDay = QTime(0, 0);
    TBackupHistory history(Link.AccListDB());
    ASSERT_TRUE(history.EnsureTables());
    // The last run was two days ago: the machine was off since.
    ASSERT_TRUE(history.RecordRun({QDateTime::currentDateTime().addDays(-2),
                                   QDateTime::currentDateTime().addDays(-2),
                                   {SetResult("001", "2026-03-01 21:00", true)}}));

    TBackupScheduler scheduler(Link, [&plan] { return plan; });
    int runs = 0;
    QObject::connect(&scheduler, &TBackupScheduler::RunFinished, [&runs] { ++runs; });
    scheduler.Start();
    EXPECT_TRUE(scheduler.Running());
    ASSERT_TRUE(WaitForRun(scheduler));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(scheduler.LastRun().Ok()) << scheduler.Notice().toStdString();
    EXPECT_EQ(Files(Dir.File(QStringLiteral("auto"))).size(), 2); // the set and the catalogue
    EXPECT_FALSE(scheduler.StatusWarning()) << scheduler.StatusText().toStdString();
    EXPECT_TRUE(scheduler.StatusText().startsWith(QStringLiteral("账套001：") +
                                                  QDate::currentDate().toString(Qt::ISODate)))
        << scheduler.StatusText().toStdString();

    // The next check finds today's run done.
    scheduler.CheckDue();
    EXPECT_FALSE(scheduler.Running());
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from T_BackupRun")), QStringLiteral("2"));

    // A run that fails is recorded and shown as a warning; the older backups stay.
    plan.Destination = Dir.File(QStringLiteral("file-in-the-way"));
    QFile blocker(plan.Destination);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(scheduler.RunNow());
    ASSERT_TRUE(WaitForRun(scheduler));
    EXPECT_FALSE(scheduler.LastRun().Ok());
    EXPECT_TRUE(scheduler.Notice().contains(QStringLiteral("不能建立备份文件夹")))
        << scheduler.Notice().toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("select Result from T_BackupRun where RunID = 3")), QStringLiteral("2"));
    EXPECT_EQ(Files(Dir.File(QStringLiteral("auto"))).size(), 2);
    EXPECT_TRUE(scheduler.StatusWarning());
    EXPECT_TRUE(
        scheduler.StatusText().startsWith(QStringLiteral("最近一次自动备份没有全部完成：不能建立备份文件夹")))
        << scheduler.StatusText().toStdString();
}
