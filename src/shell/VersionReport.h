#pragma once

#include "MainFormDatabase.h"

// The text the version command shows: the release for SQL Server 2000, 2005 and 2008 (with a reminder of
// service pack 4 for an older 2000), the server's own version text for any other; empty without a text.
QString VersionReportText(const TSQLServerVersion& version);
