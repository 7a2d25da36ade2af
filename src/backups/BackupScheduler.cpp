#include "BackupScheduler.h"

#include "BackupHistory.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <QThread>
#include <QTimer>

#include <cstdio>

TBackupScheduler::TBackupScheduler(TLinkData& link, TPlanReader readPlan, QObject* parent)
    : QObject(parent), FLink(link), FReadPlan(std::move(readPlan)), FTimer(new QTimer(this))
{
    FTimer->setInterval(CheckInterval);
    connect(FTimer, &QTimer::timeout, this, &TBackupScheduler::CheckDue);
}

TBackupScheduler::~TBackupScheduler()
{
    // A run under way finishes before the program goes: it is never cut off in the middle.
    if (FThread) {
        FThread->wait();
        delete FThread;
    }
}

void TBackupScheduler::Start()
{
    TBackupHistory history(FLink.AccListDB());
    if (!history.EnsureTables())
        std::fprintf(
            stderr, "%s\n",
            qPrintable(QStringLiteral("不能在账套目录中建立自动备份的记录表：") + history.LastError()));
    FStarted = true;
    FTimer->start();
    RefreshStatus();
    CheckDue();
}

void TBackupScheduler::CheckDue()
{
    if (Running())
        return;
    const TBackupPlan plan = FReadPlan();
    TBackupHistory history(FLink.AccListDB());
    if (BackupPlan::IsRunDue(plan, history.LastRunStart(), QDateTime::currentDateTime()))
        RunNow();
}

bool TBackupScheduler::RunNow()
{
    if (Running())
        return false;
    const TBackupPlan plan = FReadPlan();
    QString error;
    std::shared_ptr<sqlserver::Connection> connection =
        FLink.OpenConnection(QStringLiteral("VEVOREraVudo"), error);
    if (!connection) {
        FNotice = QStringLiteral("不能联接账套目录数据库，没有进行自动备份：") + error;
        // A run that could not start is a run all the same: the next is tried at the next time of day.
        TBackupRunResult run;
        run.Start = run.End = QDateTime::currentDateTime();
        run.Error = FNotice;
        FPending = std::make_shared<TBackupRunResult>(run);
        Finish();
        return false;
    }
    FPending = std::make_shared<TBackupRunResult>();
    std::shared_ptr<TBackupRunResult> result = FPending;
    FThread =
        QThread::create([connection, plan, result] { *result = TBackupRunner(*connection, plan).Run(); });
    connect(FThread, &QThread::finished, this, &TBackupScheduler::Finish);
    FThread->start();
    emit RunStarted();
    return true;
}

void TBackupScheduler::Finish()
{
    if (FThread) {
        FThread->wait();
        FThread->deleteLater();
        FThread = nullptr;
    }
    FLastRun = *FPending;
    FPending.reset();
    FNotice = FLastRun.Notice();
    TBackupHistory history(FLink.AccListDB());
    if (!history.RecordRun(FLastRun))
        FNotice += QStringLiteral("\r\n不能把这次备份记入账套目录：") + history.LastError();
    if (!FNotice.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(QStringLiteral("自动备份：") + FNotice));
    RefreshStatus();
    emit RunFinished(FLastRun);
}

void TBackupScheduler::RefreshStatus()
{
    const TBackupPlan plan = FReadPlan();
    TBackupHistory history(FLink.AccListDB());
    QStringList planned = plan.Sets;
    if (planned.isEmpty()) {
        sqlserver::Recordset rows;
        if (FLink.AccListDB().openQuery("select DBName from AccList where DelFlag=0 order by DBName", rows))
            for (rows.first(); !rows.eof(); rows.next())
                planned.append(QString::fromStdString(rows.field("DBName").toString()));
    }
    if (plan.Catalogue)
        planned.append(BackupPlan::CatalogueName);
    if (!plan.Enabled) {
        FStatusText = QStringLiteral("自动备份已关闭。");
        FStatusWarning = true;
    } else {
        FStatusText =
            BackupStatusText(history.SetStates(), planned, plan.WarnDays, QDateTime::currentDateTime(),
                             FStatusWarning, history.LastRunFailure());
    }
    emit StatusChanged();
}
