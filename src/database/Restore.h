#pragma once

#include <QMap>
#include <QString>

namespace sqlserver {
class Connection;
}

// Restoring a backup under a new name: the backup's logical file names, and the script that restores it
// with its files moved into the data directory and its logical files renamed after the database.

// The script, one line a statement, with the placeholders ##MDKFile, ##DBName, ##MDFLogicName,
// ##LDFLogicName, ##MDFFile and ##LDFFile.
extern const QString RestoreScript;

// Fills the placeholders of a script (names matched without regard to case). Each value is written for
// where its placeholder stands: doubled ' inside a '...' literal, doubled ] inside a [...] name, so that
// no value can change the statement. Values are never searched for further placeholders.
QString FillScript(const QString& script, const QMap<QString, QString>& values);

// The logical names of the backup's first data file and first log file. Shows what is wrong and returns
// false when the file is no backup or lacks either file.
bool GetBackupLogicalNames(sqlserver::Connection& connection, const QString& file, QString& dataName,
                           QString& logName);
