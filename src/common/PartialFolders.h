#pragma once

#include <QString>

// The folders outside the program's own where files were on their way to a final name (a backup to a
// folder the administrator chose): noted while a file is written there, so that when the writer is
// killed, the next start of the server or of any run of ruvir-accounts removes what it left, wherever
// that was. The note is a list in the Temp folder, gone when no folder is left on it.

// Notes the folder of a file on its way.
void NotePartialFolder(const QString& folder);
// The write in the folder is over: the folder leaves the list when nothing else is on its way there.
void SettlePartialFolder(const QString& folder);
// Removes the abandoned files on their way in every folder on the list; the number removed. A folder
// whose writers are all gone leaves the list.
int RemoveAbandonedInPartialFolders();
