// Text at the protocol boundary: the instance keeps UTF-8; TDS carries UCS-2 (UTF-16LE) for names,
// messages and n-types, and code page 936 (GBK) bytes for varchar, char and text.
#pragma once

#include <string>
#include <string_view>

namespace tds {

// UTF-8 to UTF-16LE bytes; broken UTF-8 gives U+FFFD for each bad byte.
std::string utf8ToUcs2(std::string_view utf8);
// UTF-16LE bytes to UTF-8; false when the text was not valid (odd length, lone surrogate), each bad
// unit then giving U+FFFD.
bool ucs2ToUtf8(std::string_view ucs2, std::string& utf8);
std::string ucs2ToUtf8(std::string_view ucs2);

// UTF-8 to GBK; false when a character has no GBK form (it becomes "?").
bool utf8ToGbk(std::string_view utf8, std::string& gbk);
// GBK to UTF-8; bytes that are no GBK character become U+FFFD. False when there was such a byte.
bool gbkToUtf8(std::string_view gbk, std::string& utf8);

} // namespace tds
