// FORMAT(value, format[, culture]) with the .NET format strings people write: the standard numeric
// formats N, F, C, P, D, G and X with a precision, custom numeric formats ("#,##0.00", "0.0%"), the
// standard date formats d and D, and custom date formats ("yyyy-MM-dd HH:mm:ss", "MMMM d, yyyy"), for
// the cultures en-US (the default), en-GB, zh-CN, de-DE and fr-FR.
#pragma once

struct sqlite3;

namespace sqlserver {

void registerFormatFunction(sqlite3* db);

} // namespace sqlserver
