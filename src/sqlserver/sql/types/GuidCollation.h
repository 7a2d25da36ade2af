// uniqueidentifier values order as SQL Server orders them: by their bytes from the last group backwards
// (bytes 10 to 15, then 8 and 9, 6 and 7, 4 and 5, 0 to 3 of the 16), not by their text. The collation
// `kGuidCollation` does that; the columns of the type are declared with it and the translator puts it on
// every other value of the type.
#pragma once

#include <string_view>

struct sqlite3;

namespace sqlserver {

inline constexpr const char* kGuidCollation = "RUVIR_GUID";

// -1, 0 or 1 as GUID a orders before, with or after b (either case, braces or not). Texts that are no GUID
// order after those that are, and among themselves ignoring ASCII case.
int compareGuids(std::string_view a, std::string_view b);

void registerGuidCollation(sqlite3* db);

} // namespace sqlserver
