// The SQL functions of exact arithmetic. In SQLite a decimal, money or smallmoney value is its
// integer scaled by 10^scale (the scale is its type's, known to the translator): an INTEGER where it
// fits 64 bits, else a 16-byte BLOB (big-endian with the sign bit flipped, so that memcmp orders BLOBs
// as their numbers). A decimal beyond 18 digits is always a BLOB, in its columns and as a result of
// ruvir_dconv and ruvir_dop, so that its values compare, order, index and group alike; money,
// smallmoney and narrower decimals are INTEGERs. Sum, comparison, ordering and indexes on columns are
// SQLite's own, and exact.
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
