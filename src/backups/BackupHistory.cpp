#include "BackupHistory.h"

#include "BackupPlan.h"
#include "database/DBFun.h"
#include "database/SqlText.h"
#include "sqlserver/Connection.h"

#include <QFileInfo>
#include <QMap>

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

const QString CreationScript = QStringLiteral(
    "if not exists (select 1 from sysobjects where id = object_id('T_BackupRun') and type = 'U')\r\n"
    "create table T_BackupRun (\r\n"
    "   RunID      int           not null,\r\n"
    "   StartTime  datetime      not null,\r\n"
    "   EndTime    datetime      not null,\r\n"
    "   Result     tinyint       not null,\r\n"
    "   Notice     varchar(2000) null,\r\n"
    "   constraint PK_T_BackupRun primary key (RunID))\r\n"
    "if not exists (select 1 from sysobjects where id = object_id('T_BackupFile') and type = 'U')\r\n"
    "create table T_BackupFile (\r\n"
    "   KeyID      int           not null,\r\n"
    "   RunID      int           not null,\r\n"
    "   SetCode    varchar(32)   not null,\r\n"
    "   StartTime  datetime      not null,\r\n"
    "   Seconds    decimal(12,3) not null,\r\n"
    "   Bytes      bigint        not null,\r\n"
    "   Checksum   varchar(8)    null,\r\n"
    "   FileName   varchar(1000) null,\r\n"
    "   MirrorFile varchar(1000) null,\r\n"
    "   Result     tinyint       not null,\r\n"
    "   Error      varchar(2000) null,\r\n"
    "   constraint PK_T_BackupFile primary key (KeyID))\r\n");

// A text for a column of width bytes: GBK takes at most two bytes a character.
QString Fit(const QString& text, int width)
{
    return text.left(width / 2);
}

QString Time(const QDateTime& time)
{
    return QuotedStr(time.toString(TimeFormat));
}

QDateTime ReadTime(const sqlserver::Recordset& rows, const char* column)
{
    const std::string text = rows.field(column).toString();
    QDateTime time = QDateTime::fromString(QString::fromStdString(text).left(19), TimeFormat);
    return time;
}

} // namespace

TBackupHistory::TBackupHistory(sqlserver::Connection& catalogue) : FDB(catalogue) {}

bool TBackupHistory::Execute(const QString& sql)
{
    if (FDB.execute(sql.toStdString()))
        return true;
    FLastError = QString::fromStdString(FDB.lastError());
    return false;
}

bool TBackupHistory::EnsureTables()
{
    return Execute(CreationScript);
}

bool TBackupHistory::RecordRun(const TBackupRunResult& run)
{
    if (!EnsureTables())
        return false;
    const std::optional<int> runId = GetMaxID(FDB, QStringLiteral("T_BackupRun"), QStringLiteral("RunID"));
    const std::optional<int> fileId = GetMaxID(FDB, QStringLiteral("T_BackupFile"), QStringLiteral("KeyID"));
    if (!runId || !fileId) {
        FLastError = QString::fromStdString(FDB.lastError());
        return false;
    }
    QString sql = QStringLiteral("insert into T_BackupRun (RunID, StartTime, EndTime, Result, Notice) values "
                                 "(%1, %2, %3, %4, %5)\r\n")
                      .arg(QString::number(*runId + 1), Time(run.Start), Time(run.End),
                           QString::number(run.Ok() ? Good : Failed), QuotedStr(Fit(run.Notice(), 2000)));
    int key = *fileId;
    for (const TSetBackupResult& set : run.Sets) {
        const int result = !set.Ok ? Failed : set.MirrorError.isEmpty() ? Good : GoodWithoutCopy;
        sql += QStringLiteral("insert into T_BackupFile (KeyID, RunID, SetCode, StartTime, Seconds, Bytes, "
                              "Checksum, FileName, MirrorFile, Result, Error) values "
                              "(%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11)\r\n")
                   .arg(QString::number(++key), QString::number(*runId + 1), QuotedStr(set.Code),
                        Time(set.Start), QString::number(set.Seconds, 'f', 3), QString::number(set.Bytes),
                        QuotedStr(set.Ok ? QStringLiteral("%1").arg(set.Adler, 8, 16, QLatin1Char('0'))
                                         : QString()),
                        QuotedStr(Fit(set.File, 1000)), QuotedStr(Fit(set.MirrorFile, 1000)),
                        QString::number(result), QuotedStr(Fit(set.Ok ? set.MirrorError : set.Error, 2000)));
    }
    if (!FDB.beginTrans()) {
        FLastError = QString::fromStdString(FDB.lastError());
        return false;
    }
    if (!Execute(sql)) {
        FDB.rollbackTrans();
        return false;
    }
    if (!FDB.commitTrans()) {
        FLastError = QString::fromStdString(FDB.lastError());
        return false;
    }
    return true;
}

std::optional<QDateTime> TBackupHistory::LastRunStart()
{
    sqlserver::Recordset rows;
    if (!EnsureTables() ||
        !FDB.openQuery("select top 1 StartTime from T_BackupRun order by StartTime desc", rows)) {
        FLastError = QString::fromStdString(FDB.lastError());
        return std::nullopt;
    }
    rows.first();
    if (rows.eof())
        return std::nullopt;
    return ReadTime(rows, "StartTime");
}

QString TBackupHistory::LastRunFailure()
{
    sqlserver::Recordset rows;
    if (!EnsureTables() ||
        !FDB.openQuery("select top 1 Result, Notice from T_BackupRun order by StartTime desc, RunID desc",
                       rows)) {
        FLastError = QString::fromStdString(FDB.lastError());
        return QString();
    }
    rows.first();
    if (rows.eof() || rows.field("Result").toInt() != Failed)
        return QString();
    const QString notice = QString::fromStdString(rows.field("Notice").toString());
    return notice.isEmpty() ? QStringLiteral("原因不明") : notice;
}

QList<TBackupSetState> TBackupHistory::SetStates()
{
    QMap<QString, TBackupSetState> states;
    sqlserver::Recordset rows;
    // Newest first: the first row of a set is its latest result, its first good row its last good backup.
    if (!EnsureTables() ||
        !FDB.openQuery("select SetCode, StartTime, FileName, Result, Error from T_BackupFile "
                       "order by StartTime desc, KeyID desc",
                       rows)) {
        FLastError = QString::fromStdString(FDB.lastError());
        return {};
    }
    QSet<QString> seen;
    for (rows.first(); !rows.eof(); rows.next()) {
        const QString code = QString::fromStdString(rows.field("SetCode").toString());
        TBackupSetState& state = states[code];
        state.Code = code;
        const int result = rows.field("Result").toInt();
        if (!seen.contains(code)) {
            seen.insert(code);
            state.LastFailed = result == Failed;
            state.LastError = QString::fromStdString(rows.field("Error").toString());
        }
        if (result != Failed && !state.LastGood.isValid()) {
            state.LastGood = ReadTime(rows, "StartTime");
            state.LastGoodFile = QString::fromStdString(rows.field("FileName").toString());
        }
    }
    return states.values();
}

QString BackupStatusText(const QList<TBackupSetState>& states, const QStringList& plannedCodes, int warnDays,
                         const QDateTime& now, bool& warning, const QString& lastRunFailure)
{
    warning = !lastRunFailure.isEmpty();
    QMap<QString, TBackupSetState> byCode;
    for (const TBackupSetState& state : states)
        byCode.insert(state.Code, state);
    QStringList lines;
    if (warning)
        lines.append(QStringLiteral("最近一次自动备份没有全部完成：") +
                     lastRunFailure.section(QStringLiteral("\r\n"), 0, 0));
    for (const QString& code : plannedCodes) {
        const TBackupSetState state = byCode.value(code);
        const QString title = code == BackupPlan::CatalogueName ? QStringLiteral("账套目录")
                                                                : QStringLiteral("账套%1").arg(code);
        QString line;
        if (!state.LastGood.isValid()) {
            line = QStringLiteral("%1：还没有成功的备份").arg(title);
            warning = true;
        } else {
            line = QStringLiteral("%1：%2").arg(title,
                                                state.LastGood.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
            if (state.LastGood.secsTo(now) > qint64(warnDays) * 86400) {
                line += QStringLiteral("（已超过%1天）").arg(warnDays);
                warning = true;
            }
        }
        if (state.LastFailed) {
            line += QStringLiteral("，最近一次备份失败");
            warning = true;
        }
        lines.append(line);
    }
    return lines.join(u'\n');
}
