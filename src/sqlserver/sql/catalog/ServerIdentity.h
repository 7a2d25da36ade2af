// What the instance says it is: the SQL Server release whose T-SQL it covers (2008 R2, 10.50), in the
// forms drivers read: @@VERSION, SERVERPROPERTY('ProductVersion'), the LOGINACK version.
#pragma once

#include <cstdint>

namespace sqlserver::catalog {

inline constexpr int kVersionMajor = 10;
inline constexpr int kVersionMinor = 50;
inline constexpr int kVersionBuild = 1600;
inline constexpr const char* kProductVersion = "10.50.1600.1";
inline constexpr const char* kProductLevel = "RTM";
inline constexpr const char* kEdition = "Express Edition (64-bit)";
inline constexpr int kEngineEdition = 4; // Express
inline constexpr const char* kCollation = "Chinese_PRC_CI_AS";
// @@VERSION: the release and build first, as drivers parse it ("Microsoft ... - 10.50.1600.1"); no
// "8." or "9." anywhere, so that the version report finds the 10.50 release.
inline constexpr const char* kVersionText =
    "Microsoft SQL Server 2008 R2 (RTM) - 10.50.1600.1 (X64) \n\tRuvir Local SQL Instance 1.0 - T-SQL "
    "subset on SQLite, on Linux";
// @@MICROSOFTVERSION and the version in LOGINACK and PRELOGIN: major, minor, build.
inline constexpr uint32_t kMicrosoftVersion =
    (uint32_t(kVersionMajor) << 24) | (uint32_t(kVersionMinor) << 16) | uint32_t(kVersionBuild);
// @@OPTIONS of a new session: ANSI_WARNINGS, ANSI_PADDING, ANSI_NULLS, ARITHABORT, QUOTED_IDENTIFIER,
// ANSI_NULL_DFLT_ON, CONCAT_NULL_YIELDS_NULL, as the drivers' logins leave them.
inline constexpr int kSessionOptions = 8 | 16 | 32 | 64 | 256 | 1024 | 4096;
// The database version of a database of this release (DATABASEPROPERTYEX(..., 'Version')).
inline constexpr int kDatabaseVersion = 661;

} // namespace sqlserver::catalog
