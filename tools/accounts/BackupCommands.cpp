// ruvir-accounts backup --all (the plan of the server's own backups, for cron and systemd timers) and
// verify --deep (a restore drill into a scratch database).
#include "Commands.h"

#include "TerminalDialogs.h"
#include "accounts/PackedFile.h"
#include "backups/BackupHistory.h"
#include "backups/BackupRun.h"
#include "common/AppPaths.h"
#include "common/TempFiles.h"
#include "database/LinkData.h"
#include "database/SqlText.h"
#include "sqlserver/Connection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

namespace {

const QString BackupAllUsage =
    QStringLiteral("backup --all --dir DIR [--mirror DIR] [--keep-daily N --keep-weekly N --keep-monthly N]");

int Usage(const QString& line)
{
    PrintError(QStringLiteral("用法：ruvir-accounts ") + line);
    return 2;
}

// The rows of a query's first column as numbers; nothing when it fails.
std::optional<QStringList> Column(sqlserver::Connection& connection, const QString& sql)
{
    sqlserver::Recordset rows;
    if (!connection.openQuery(sql.toStdString(), rows))
        return std::nullopt;
    QStringList values;
    for (rows.first(); !rows.eof(); rows.next())
        values.append(QString::fromStdString(rows.field(size_t(0)).toString()));
    return values;
}

} // namespace

int BackupAllCommand(TToolContext& context, const QStringList& arguments)
{
    TBackupPlan plan;
    plan.Destination.clear();
    plan.KeepDaily = plan.KeepWeekly = plan.KeepMonthly = 0; // keep every backup unless told otherwise
    bool all = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        bool number = true;
        if (option == QLatin1String("--all")) {
            all = true;
        } else if (option == QLatin1String("--dir") && hasValue) {
            plan.Destination = QFileInfo(arguments[++i]).absoluteFilePath();
        } else if (option == QLatin1String("--mirror") && hasValue) {
            plan.Mirror = QFileInfo(arguments[++i]).absoluteFilePath();
        } else if (option == QLatin1String("--keep-daily") && hasValue) {
            plan.KeepDaily = arguments[++i].toInt(&number);
        } else if (option == QLatin1String("--keep-weekly") && hasValue) {
            plan.KeepWeekly = arguments[++i].toInt(&number);
        } else if (option == QLatin1String("--keep-monthly") && hasValue) {
            plan.KeepMonthly = arguments[++i].toInt(&number);
        } else {
            return Usage(BackupAllUsage);
        }
        if (!number)
            return Usage(BackupAllUsage);
    }
    if (!all || plan.Destination.isEmpty())
        return Usage(BackupAllUsage);
    if (const QString error = BackupPlan::PlanError(plan); !error.isEmpty()) {
        PrintError(error);
        return 2;
    }

    TBackupRunner runner(context.Link.AccListDB(), plan);
    const TBackupRunResult run = runner.Run([](const QString& step) { PrintError(step); });
    TBackupHistory history(context.Link.AccListDB());
    const bool recorded = history.RecordRun(run);
    for (const TSetBackupResult& set : run.Sets) {
        if (set.Ok)
            context.PrintResult(
                QStringLiteral("ok %1 %2%3")
                    .arg(set.Code, set.File, set.MirrorFile.isEmpty() ? QString() : u' ' + set.MirrorFile));
        else
            context.PrintResult(QStringLiteral("failed %1").arg(set.Code));
        for (const QString& deleted : set.Deleted)
            context.PrintResult(QStringLiteral("deleted %1").arg(deleted));
    }
    if (!run.Ok())
        PrintError(run.Notice());
    if (!recorded)
        PrintError(QStringLiteral("不能把这次备份记入账套目录：") + history.LastError());
    return run.Ok() && recorded ? 0 : 1;
}

int VerifyDeepCommand(TToolContext& context, const QString& file)
{
    TMWFileStamp stamp;
    qint64 length = 0;
    QString error;
    PrintError(QStringLiteral("正在检查备份文件......"));
    if (!VerifyPackedFile(file, stamp, length, error)) {
        PrintError(error);
        return 1;
    }
    const QString copy = MakeTempFileName(QStringLiteral("#mw$cw&verify.tmp"));
    if (!UnpackFile(file, copy, error)) {
        PrintError(error);
        return 1;
    }
    // The drill's database: a name no set can have (codes hold no "#").
    const QString scratch = QStringLiteral("RUVIR_#verify_%1")
                                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    TLinkData& link = context.Link;
    PrintError(QStringLiteral("正在把备份恢复到临时数据库 %1 ......").arg(scratch));
    bool ok = link.RestoreDatabase(copy, scratch);
    ReleaseTempFile(copy);
    int tables = 0;
    qint64 rows = 0;
    if (ok) {
        // Every table of the restored database is read to its end.
        const std::optional<QStringList> names = Column(
            link.UserDB(), QStringLiteral("select name from sysobjects where type = 'U' order by name"));
        ok = names && !names->isEmpty();
        if (!ok)
            error = QStringLiteral("恢复出的数据库中没有数据表。");
        for (const QString& table : names.value_or(QStringList())) {
            const std::optional<QStringList> count =
                Column(link.UserDB(), QStringLiteral("select count(*) from ") + BracketName(table));
            if (!count || count->isEmpty()) {
                ok = false;
                error = QStringLiteral("不能读取恢复出的数据表 %1：%2")
                            .arg(table, QString::fromStdString(link.UserDB().lastError()));
                break;
            }
            ++tables;
            rows += count->first().toLongLong();
        }
    } else {
        error = QStringLiteral("备份不能恢复：") + QString::fromStdString(link.AccListDB().lastError());
    }
    // The scratch database goes again, whatever the drill found; both connections let go of it first (a
    // server's session keeps the databases its statements touched in use until it ends, and a server
    // ends a closed connection's session on its own time, so the drop is tried again for a few seconds).
    link.UserDB().close();
    link.ConnectAccListDB(link.FLinkServer, QStringLiteral("VEVOREraVudo"), link.FLinkPassword);
    const std::string drop =
        ("use master\r\nif exists (select name from sysdatabases where name = " + QuotedStr(scratch) +
         ") drop database " + BracketName(scratch) + "\r\nuse VEVOREraVudo")
            .toStdString();
    QElapsedTimer waited;
    waited.start();
    bool dropped = link.AccListDB().execute(drop);
    while (!dropped && waited.elapsed() < 10000) {
        QThread::msleep(100);
        dropped = link.AccListDB().execute(drop);
    }
    if (!dropped)
        PrintError(QStringLiteral("临时数据库 %1 没有删除：%2。请用 sqlcmd 删除它。")
                       .arg(scratch, QString::fromStdString(link.AccListDB().lastError())));
    if (!ok) {
        PrintError(error);
        return 1;
    }
    context.PrintResult(QStringLiteral("ok deep %1\t%2\t%3 bytes\t%4 tables\t%5 rows")
                            .arg(stamp.SetCode, stamp.SetName, QString::number(length),
                                 QString::number(tables), QString::number(rows)));
    return dropped ? 0 : 1;
}
