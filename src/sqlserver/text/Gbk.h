// Byte widths of UTF-8 text in the GBK code page, which is how varchar widths are counted.
#pragma once

#include <cstddef>
#include <string_view>

namespace sqlserver {

// Number of GBK bytes the text takes; a character GBK cannot hold counts as one byte ("?").
size_t gbkByteLength(std::string_view utf8);
// True when every character of the text has a GBK form (and the text is valid UTF-8).
bool gbkCanHold(std::string_view utf8);

} // namespace sqlserver
