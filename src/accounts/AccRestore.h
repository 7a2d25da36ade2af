#pragma once

#include <QString>

class TLinkData;

// The restore of an account set from a packed backup file (".cwz") or a plain backup of the instance
// (".mdk"): the backup's data file names the set's code; the set is restored under that code (over an
// existing set once its administrator password is given) or a new one, its files placed in the data
// directory, and the catalogue lists it as live. The instance's restore is atomic: a restore that fails
// leaves the set that was there as it was. Long work runs on a thread of its own, the please-wait window
// showing progress.
class TAccRestore
{
public:
    explicit TAccRestore(TLinkData& link);

    // The restore script: ##placeholders for the backup file, the target database, the backup's logical
    // file names and the target files; it leaves its connection on the catalogue.
    static QString RestoreScript();

    // True when the name is taken for a packed file: the first ".cwz" in it ends it (letter case counts).
    static bool IsPackedFileName(const QString& file);

    // Restores file; a code given here is tried first instead of the backup's own. A code that cannot be
    // used (see AccSetCodeError) is told, and another asked for. The final code when
    // the set is restored and listed, empty text otherwise. Shows its own messages, success included.
    QString Run(const QString& file, const QString& requestedCode = {});

    // The code to restore under, asking about an existing one; empty text when the restore is to stop.
    QString ResolveRestoreCode(const QString& code);
    // Restores the backup as database with the given files, renaming the logical files after it. True
    // when it was restored and UserDB is connected to it; false after telling the user why.
    bool RestoreAccSetDB(const QString& backupFile, const QString& database, const QString& logFile,
                         const QString& dataFile, const QString& dataLogicalName,
                         const QString& logLogicalName);

private:
    // Asks for another code until a usable one is given; empty text when the user gives none.
    QString AskNewCode();
    // Registers the restored set (UserDB on it) as live; false after telling why it could not.
    bool Register(const QString& code);

    TLinkData& FLink;
};
