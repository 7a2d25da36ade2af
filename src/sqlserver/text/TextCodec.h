// Text conversion, the one place that does it: UTF-8 is the text of the instance and of the program;
// UTF-16 is the text of ODBC's wide calls and, as little-endian bytes, of TDS names, messages and n-types;
// GBK (code page 936) is the text of varchar values on the wire and of the product's files. GBK goes
// through glibc's iconv; its handles are borrowed from a small shared pool and closed with it, so no
// thread keeps one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sqlserver {

// UTF-8 to UTF-16; each byte of broken UTF-8 (bad, overlong, surrogate, beyond U+10FFFF) gives U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate gives U+FFFD. False when there was one.
bool utf16ToUtf8(std::u16string_view utf16, std::string& utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// The same with UTF-16 as little-endian bytes, as TDS carries it; an odd last byte is dropped and makes
// the text not valid.
std::string utf8ToUtf16Le(std::string_view utf8);
bool utf16LeToUtf8(std::string_view bytes, std::string& utf8);
std::string utf16LeToUtf8(std::string_view bytes);

// UTF-8 to GBK; a character GBK cannot hold becomes "?". False when there was one.
bool utf8ToGbk(std::string_view utf8, std::string& gbk);
// GBK to UTF-8; a byte that starts no GBK character becomes U+FFFD. False when there was one.
bool gbkToUtf8(std::string_view gbk, std::string& utf8);
// Number of GBK bytes the text takes, as utf8ToGbk writes it (a character GBK cannot hold is one "?").
size_t gbkByteLength(std::string_view utf8);
// How many bytes of a UTF-8 text make its longest beginning that takes at most maxBytes in GBK, or at
// most maxUnits UTF-16 units: where a varchar(n) or nvarchar(n) cuts a text, never inside a character.
size_t gbkPrefix(std::string_view utf8, size_t maxBytes);
size_t utf16Prefix(std::string_view utf8, size_t maxUnits);
// A text as a char(n), varchar(n), nchar(n) or nvarchar(n) holds it: cut to n GBK bytes (n UTF-16 units
// when national), never inside a character, and for char and nchar (fixed) padded with blanks to n.
std::string fitText(std::string_view utf8, size_t n, bool national, bool fixed);
// True when every character of the text has a GBK form (and the text is valid UTF-8).
bool gbkCanHold(std::string_view utf8);

} // namespace sqlserver
