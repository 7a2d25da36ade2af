#pragma once

#include "BackupPlan.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace sqlserver {
class Connection;
}

// What became of one set in a run.
struct TSetBackupResult
{
    QString Code;       // the set's code, or the catalogue's database name
    QString File;       // the verified backup under its final name; empty when none was made
    QString MirrorFile; // its verified copy in the second folder; empty when none was made
    QDateTime Start;
    double Seconds = 0;
    qint64 Bytes = 0;    // of the packed file
    quint32 Adler = 0;   // Adler-32 of the payload, as the packed file's zlib stream carries it
    bool Ok = false;     // the backup is made and verified (the copy may still have failed)
    QString Error;       // why there is no backup
    QString MirrorError; // why there is no second copy
    QStringList Deleted; // old backups removed by the retention, here and in the second folder
};

// A whole run: every set of the plan, one after another.
struct TBackupRunResult
{
    QDateTime Start;
    QDateTime End;
    QList<TSetBackupResult> Sets;
    QString Error; // a failure of the run as a whole (no folder, no list of sets)

    // Every set backed up and copied as planned.
    bool Ok() const;
    // One sentence per failure, for the administrator; empty text when everything went well.
    QString Notice() const;
};

// One run of a backup plan on a connection of its own (its current database the catalogue), on the
// calling thread; it may be a worker thread. For each set: the instance backs the database up into the
// program's Temp folder, where the database in it is opened and checked; it is packed under a temporary
// name beside its final one (".part"), read back from the disk and verified (the payload inflates to
// exactly that backup: its length and Adler-32), and only then renamed to its final name, so a name ending in
// ".cwz" is always a complete, verified backup. Then it is copied to the second folder and verified there the
// same way, and the retention removes old backups of that set. A failure of one set never touches its older
// backups; the run goes on with the next set. Leftovers of an interrupted run are removed first.
// The read-back of one set runs on a worker thread while the next set is backed up and packed: it reads
// the disk and inflates on one core while the packing leaves gaps on the others. Everything after it (the
// result, the copy, the retention, the step callbacks) happens on the calling thread, in the plan's order.
class TBackupRunner
{
public:
    // Told the step under way ("正在备份账套 001 ......").
    using TStepFn = std::function<void(const QString& step)>;

    TBackupRunner(sqlserver::Connection& catalogue, const TBackupPlan& plan);

    TBackupRunResult Run(const TStepFn& step = {});

    // The codes the plan covers, the catalogue last; empty with error when the catalogue cannot be read.
    QStringList PlannedSets(QString& error);

    // Checks the database inside a payload (an unpacked backup of the instance): it is a complete backup
    // of database, its data file's logical name is database's, and it is a sound database. False with a
    // sentence that says what is wrong.
    static bool CheckBackupImage(const QString& image, const QString& database, QString& error);
    // Checks a packed file as the disk holds it: the system's header, the payload's length (expectedLength
    // when not negative) and its Adler-32, which fills adler.
    static bool CheckPackedFile(const QString& file, quint32& adler, QString& error,
                                qint64 expectedLength = -1);
    // Removes what an interrupted run left in a folder: "*.cwz.part" and the temporaries of the packing
    // and copying of such files. Other files are never touched.
    static void RemoveLeftovers(const QString& folder);

private:
    struct TPackedSet;

    TPackedSet PackSet(const QString& code, const QString& destination);
    static void VerifyPackedSet(TPackedSet& set);
    TSetBackupResult FinishSet(TPackedSet& set, const QString& destination, const QString& mirror,
                               const TStepFn& step);
    bool CopyToMirror(TSetBackupResult& result, const QString& mirror);
    void ApplyRetention(TSetBackupResult& result, const QString& folder);

    sqlserver::Connection& FCatalogue;
    TBackupPlan FPlan;
};
