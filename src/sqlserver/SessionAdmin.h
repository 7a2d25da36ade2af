// What the statements on whole databases share (SessionAdmin.cpp, SessionRestore.cpp).
#pragma once

#include <string>

namespace sqlserver::admin {

// Throws SQL Server's error for a database name that cannot name a file here.
void checkDatabaseName(const std::string& name);
// SQL Server's text for a database that another connection holds.
std::string inUse(const std::string& name);
// SQL Server's text for a backup file that another backup or restore holds.
std::string deviceInUse(const std::string& path);
// Anything at all at the path, a dangling symbolic link too.
bool existsAtAll(const std::string& path);

} // namespace sqlserver::admin
