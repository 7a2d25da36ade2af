// datetimeoffset values compare by the instant they name, not by their local time: '2024-01-01 10:00
// +08:00' comes before '2024-01-01 03:00 +00:00', and the same instant written with two offsets is one
// value to keys, DISTINCT and GROUP BY. The collation `kOffsetCollation` does that; the columns of the type
// are declared with it and the translator puts it on every other value of the type.
#pragma once

#include <string_view>

struct sqlite3;

namespace sqlserver {

inline constexpr const char* kOffsetCollation = "RUVIR_DTO";

// -1, 0 or 1 as the instant of a comes before, is, or comes after the instant of b. A text without an
// offset is in UTC, as its conversion to datetimeoffset makes it; texts that are no date order before
// those that are, and among themselves by their bytes.
int compareOffsetTimes(std::string_view a, std::string_view b);

void registerOffsetCollation(sqlite3* db);

} // namespace sqlserver
