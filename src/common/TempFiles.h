#pragma once

#include <QByteArray>
#include <QString>

// The program's temporary files, named so that a later run can tell them apart from anything else, and
// held by their owner while it lives, so that a run killed half-way leaves nothing for good:
// - a new file on its way to its final name (a .cwz being packed, a backup being unpacked or copied) is
//   written as ".<final name>.<pid>-<random>.tmp" beside it, locked (flock) by its writer;
// - a name of the Temp folder handed out by MakeTempFileName ("#mw$cw&backup.tmp") is claimed through a
//   locked ".<name>.owner" file beside it until ReleaseTempFile or the owner's end.
// The next run that writes the same file, and every start, removes the ones whose owner is gone: only
// plain files of this user that carry these patterns, never a file that is locked or whose writer lives.

// The name of a new temporary file beside the final file path, for the calling process.
QByteArray TempSiblingName(const QString& path);

// Removes the abandoned temporary files of path's folder that were on their way to path.
void RemoveAbandonedSiblings(const QString& path);

// Removes the abandoned temporary files of the folder: files on their way (all of them, whatever their
// final name) and, when withClaims is set (the Temp folder), the claimed names whose owner is gone. The
// number removed.
int RemoveAbandonedTempFiles(const QString& folder, bool withClaims);

// True when files on their way (".<final>.<pid>-<random>.tmp") are in the folder, whoever writes them.
bool HasFilesOnTheirWay(const QString& folder);

// Claims the name (a path in the Temp folder) for this process: false when another live process holds
// it. A name this process holds already is claimed again.
bool ClaimTempFile(const QString& path);

// The file at path goes, and its claim with it.
void ReleaseTempFile(const QString& path);
// The claim goes; the file stays.
void ReleaseTempClaim(const QString& path);
