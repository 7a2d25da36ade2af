// A backup of an account set of about the given size, as the local instance writes it, made once and
// kept in cacheDir (the build tree) for later runs.
#pragma once

#include <cstdint>
#include <string>

// The path of the backup file; builds it when it is missing (about a minute for 200 MB).
std::string AccountSetBackup(const std::string& cacheDir, uint64_t bytes);
