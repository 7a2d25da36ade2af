// binary and varbinary: conversions between bytes and texts (GBK bytes for varchar, UTF-16LE for
// nvarchar, hexadecimal digits for CONVERT's styles 1 and 2) and between bytes and integers (big-endian,
// the low-order bytes kept), and binary(n)'s padding with zero bytes. And uniqueidentifier: ruvir_guid(x) is
// CAST(x AS uniqueidentifier) of a text (8169 where it is no GUID) or of bytes, a number error 529;
// ruvir_guidbytes(x) a GUID's 16 bytes (CONVERT(binary(16), x)); null for null.
#pragma once

struct sqlite3;

namespace sqlserver {

void registerBinaryFunctions(sqlite3* db);

} // namespace sqlserver
