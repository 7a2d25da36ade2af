#pragma once

#include "ShellDatabase.h"

// The text the version command shows, or empty text for a version class it does not know.
QString VersionReportText(const TSQLServerVersion& version);
