#pragma once

#include "common/BackgroundWork.h"

#include <QString>

namespace sqlserver {
class Connection;
}

// Runs a batch (comments removed, no time limit) on the calling thread; the "n percent processed."
// messages of BACKUP and RESTORE WITH STATS are reported as progress scaled into [from, to]. False with
// the database's message when a statement failed.
bool ExecuteWithStats(sqlserver::Connection& connection, const QString& sql, const TProgress& progress,
                      int from, int to, QString& error);

// The percentage of a "n percent processed." message, or -1 for any other message.
int StatsPercent(const std::string& message);

// A catalogue change that failed, with the database's message.
void ShowCatalogueError(const QString& error);
