#pragma once

#include <QDate>
#include <QString>

class TLinkData;

// The backup of an account set into a packed backup file (".cwz"): the instance backs the set's database
// up into the program's Temp folder, the backup is packed behind a header naming the set, and the packed
// file replaces the chosen file only once it is complete, so a failed backup keeps an older file of that
// name. The set may be in use by client programs meanwhile: the instance's backup is a snapshot of one
// moment. Long work runs on a thread of its own, the please-wait window showing progress.
class TAccBackup
{
public:
    explicit TAccBackup(TLinkData& link);

    // The folder the save dialog starts in: the program's Backup folder, created when missing.
    static QString BackupDir();
    // The proposed file name: the code, "-" and the day as yymmdd, without extension.
    static QString ProposedFileName(const QString& code, const QDate& day);

    // Backs the set up into file and records the day in the set's LastBackupDate option. Shows its own
    // messages, the success message included; true when the packed file is complete.
    bool Run(const QString& code, const QString& name, const QString& file);

private:
    TLinkData& FLink;
};
