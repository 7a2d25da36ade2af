// How the values of a result read as the numbers and dates of the TDS types, for the column plans and
// the value writer alike.
#pragma once

#include "sqlserver/Value.h"

#include <cstdint>

namespace tds {

__extension__ typedef unsigned __int128 Uint128;

// The bytes of a decimal of this precision on the wire, its sign byte included.
int decimalBytes(int precision);
// The number a value holds (an integer or real, or text that reads as one).
bool numberOf(const sqlserver::Value& v, long double& out, bool& integral);
bool integerIn(const sqlserver::Value& v, int64_t low, int64_t high, int64_t& out);
// A money value in ten-thousandths, as money and smallmoney hold it: exact from an exact value's text;
// false when it is no number or past the type's limits.
bool moneyUnits(const sqlserver::Value& v, bool small, int64_t& units);
// Magnitude and sign of a number scaled to a decimal's scale; false past its precision.
bool scaled(const sqlserver::Value& v, int precision, int scale, Uint128& magnitude, bool& negative);

} // namespace tds
