#pragma once

#include <QDateTime>
#include <QString>

// The program keeps its files beside its executable: settings, shipped backups, Backup/ and Temp/.
// Directory results end with "/".

// Makes the functions below work in another program directory (tests); an empty text restores the
// directory of the executable.
void SetAppDirOverride(const QString& dir);

// The program directory (empty name), or its sub-directory with a trailing "/", created when missing;
// empty text when it cannot be created.
QString GetAppSubDir(const QString& name);

// A full path in the program's Temp directory at which no file exists now: the name itself, or when a
// file of that name is in use by another process and cannot be deleted, the name with 1, 2, ... before
// its first point.
QString MakeTempFileName(const QString& name);

// The same day at 00:00.
QDateTime DateOnly(const QDateTime& value);
// Today (local time) at 00:00.
QDateTime TodayDate();

// True when a file exists at path and cannot be removed because another process holds a lock on it or
// the directory refuses; a leftover file nobody holds is removed and false is returned.
bool IsFileInTheWay(const QString& path);
