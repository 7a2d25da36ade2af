// How texts compare, as the product's databases' collation (Chinese_PRC_CI_AS) compares them: ASCII
// letters without regard to case, trailing blanks ignored (SQL Server pads the shorter text with blanks),
// and other characters in the order of their GBK codes, which puts the common Chinese characters in
// pinyin order after digits and Latin letters. Characters GBK does not hold come last, by code point.
// Two texts are equal only when they differ in nothing but ASCII case and trailing blanks.
#pragma once

#include <string_view>

struct sqlite3;

namespace sqlserver {

int compareTexts(std::string_view a, std::string_view b);

// Registers it in place of SQLite's NOCASE, which the text columns are declared with, so that keys and
// indexes follow it too.
void registerTextCollation(sqlite3* db);

} // namespace sqlserver
