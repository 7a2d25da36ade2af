// uniqueidentifier values. The instance holds one as its 36-character text in upper case, as SQL Server
// shows it; its 16 bytes are that text's groups with the first three in little-endian order, as SQL
// Server's CONVERT(binary(16), ...) gives them.
#pragma once

#include <string>
#include <string_view>

namespace sqlserver {

// The canonical text of a GUID written as SQL Server reads one: 8-4-4-4-12 hexadecimal digits in either
// case, optionally in braces; characters past the 36th are ignored (a longer text is cut). False for a text
// that is no GUID.
bool canonicalGuid(std::string_view text, std::string& out);

// The GUID of 16 bytes (fewer are padded with zeros, more cut), as text.
std::string guidFromBytes(std::string_view bytes);

// The 16 bytes of a canonical GUID text.
std::string guidBytes(std::string_view canonical);

} // namespace sqlserver
