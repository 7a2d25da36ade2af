// Exact decimal numbers as scaled 128-bit integers: the value v at scale s is v / 10^s. Covers
// decimal/numeric to 38 digits and money; intermediate products and quotients use 256 bits, so a
// result is exact before it is rounded (half away from zero, as SQL Server rounds) to its scale.
#pragma once

#include <array>

#include <string>
#include <string_view>

namespace sqlserver::dec {

__extension__ typedef __int128 Int;
__extension__ typedef unsigned __int128 UInt;

constexpr int kMaxPrecision = 38;

enum class Status
{
    Ok,
    Overflow,     // the value does not fit the precision
    Invalid,      // text that is not a number
    DivideByZero, // x / 0 or x % 0
};

// 10^n for n in 0..38.
UInt pow10(int n);
// Number of decimal digits of |v| (1 for 0).
int digits(Int v);
// Whether |v| < 10^precision.
bool fits(Int v, int precision);

// Text to a value at the given scale, rounded. Takes blanks around, a sign, digits with one ".", an
// exponent ("1.5E3"); with `currency`, also a leading currency symbol ($, ¥, ￥, €, £) and the thousands
// separators money accepts. An empty or blank text is invalid.
Status parse(std::string_view text, int scale, Int& out, bool currency = false);
// A character string converted to an exact type, as parse but without an exponent: SQL Server reads
// "1e2" as a float only, and as decimal or money it is no number.
Status parseText(std::string_view text, int scale, Int& out, bool currency = false);
// The value as text with exactly `scale` decimals ("-0.50", "3").
std::string format(Int v, int scale);

// How a decimal of more than 18 digits is stored: 16 bytes, big-endian, with the sign bit flipped, so that
// the bytes sort as the values do.
std::array<unsigned char, 16> storedBytes(Int v);

// The value at another scale: rounded half away from zero when the scale shrinks.
Status rescale(Int v, int from, int to, Int& out);
// Truncated towards zero to scale 0 (decimal to int), or rounded (money to int).
Int toInteger(Int v, int scale, bool round);
double toDouble(Int v, int scale);
// A double at the given scale, rounded; Overflow for inf/nan or past 38 digits.
Status fromDouble(double d, int scale, Int& out);

// a (scale sa) op b (scale sb) with the result at scale s, rounded. Overflow when the exact result
// rounded to s has more than 38 digits.
Status add(Int a, int sa, Int b, int sb, int s, Int& out);
Status subtract(Int a, int sa, Int b, int sb, int s, Int& out);
Status multiply(Int a, int sa, Int b, int sb, int s, Int& out);
Status divide(Int a, int sa, Int b, int sb, int s, Int& out);
Status modulo(Int a, int sa, Int b, int sb, int s, Int& out);
// -1, 0 or 1.
int compare(Int a, int sa, Int b, int sb);

} // namespace sqlserver::dec
