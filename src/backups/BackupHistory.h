#pragma once

#include "BackupRun.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace sqlserver {
class Connection;
}

// The last state of one set's backups, as the main window shows it.
struct TBackupSetState
{
    QString Code;
    QDateTime LastGood; // invalid: never a good backup
    QString LastGoodFile;
    bool LastFailed = false; // its backup in the latest run failed
    QString LastError;
};

// The history of the server's own backups in the catalogue: one row a run in T_BackupRun, one row a set
// and run in T_BackupFile (set, time, size, duration, Adler-32, result, error). The tables are made when
// missing, so a catalogue of an earlier version gets them at the first start.
class TBackupHistory
{
public:
    // Result of a set's row.
    enum TResult
    {
        Good = 0,            // backed up and verified, and copied when a second folder is planned
        GoodWithoutCopy = 1, // backed up and verified, the copy to the second folder failed
        Failed = 2,
    };

    explicit TBackupHistory(sqlserver::Connection& catalogue);

    bool EnsureTables();
    // Writes a run and its sets in one transaction.
    bool RecordRun(const TBackupRunResult& run);
    // When the latest run started; nothing when none ran (or the history cannot be read).
    std::optional<QDateTime> LastRunStart();
    // The notice of the latest run when it failed; empty text when it went well or none ran.
    QString LastRunFailure();
    // The state of each set that ever had a run, ordered by code.
    QList<TBackupSetState> SetStates();

    const QString& LastError() const { return FLastError; }

private:
    bool Execute(const QString& sql);

    sqlserver::Connection& FDB;
    QString FLastError;
};

// What the main window says of the backups: every planned set with its last good backup, or a warning
// when a set never had one, when it is older than warnDays, or when its last run failed. Warning tells
// whether any of that is the case. The failure of the latest run, when given, comes first.
QString BackupStatusText(const QList<TBackupSetState>& states, const QStringList& plannedCodes, int warnDays,
                         const QDateTime& now, bool& warning, const QString& lastRunFailure = QString());
