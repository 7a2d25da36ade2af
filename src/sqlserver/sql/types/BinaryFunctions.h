// binary and varbinary: conversions between bytes and texts (GBK bytes for varchar, UTF-16LE for
// nvarchar, hexadecimal digits for CONVERT's styles 1 and 2) and between bytes and integers (big-endian,
// the low-order bytes kept), and binary(n)'s padding with zero bytes.
#pragma once

struct sqlite3;

namespace sqlserver {

void registerBinaryFunctions(sqlite3* db);

} // namespace sqlserver
