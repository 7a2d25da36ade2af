// UTF-8, the text of the connection interface, to and from the UTF-16 of ODBC's wide calls (SQLWCHAR,
// two bytes with unixODBC).
#pragma once

#include <string>
#include <string_view>

namespace odbc {

// Invalid UTF-8 bytes become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);

} // namespace odbc
