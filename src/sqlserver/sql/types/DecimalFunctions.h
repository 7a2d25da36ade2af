// The SQL functions of exact arithmetic. In SQLite a decimal, money or smallmoney value is its
// integer scaled by 10^scale (the scale is its type's, known to the translator): an INTEGER where it
// fits 64 bits, else a 16-byte BLOB (big-endian two's complement). Columns hold only INTEGERs, so
// sum, comparison, ordering and indexes on them are SQLite's own, and exact.
#pragma once

#include "sqlserver/sql/types/Decimal.h"

#include <string>

struct sqlite3;
struct sqlite3_value;

namespace sqlserver {

void registerDecimalFunctions(sqlite3* db);

// A scaled value read back: false when the SQLite value is no scaled number (then `out` is untouched).
// fromScale -1 reads a plain value (an integer is itself, a real or a text is converted).
bool readDecimal(sqlite3_value* v, int fromScale, int toScale, dec::Int& out, dec::Status& status);

} // namespace sqlserver
