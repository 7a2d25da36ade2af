#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// How many backups of one set to keep: the newest of each of the last Daily days, of the last Weekly
// weeks (Monday to Sunday) and of the last Monthly months that have a backup. All three 0 keeps every
// backup.
struct TRetention
{
    int Daily = 0;
    int Weekly = 0;
    int Monthly = 0;
};

// One backup file of a set; Good when it was verified.
struct TBackupCopy
{
    QString File;
    QDateTime Time;
    bool Good = true;
};

// The files to delete among the copies of ONE set. Only good copies are kept; the newest good copy is
// always kept, whatever the counts. A copy that is not good is deleted only when a good one is newer
// than it. Pure: it looks at nothing but its arguments.
QStringList SelectForDeletion(const QList<TBackupCopy>& copies, const TRetention& keep);
