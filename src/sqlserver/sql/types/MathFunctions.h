// The float functions of T-SQL: SQRT, SQUARE, EXP, LOG, LOG10, PI, SIN, COS, TAN, COT, ASIN, ACOS, ATAN,
// ATN2, DEGREES and RADIANS of floats, and the aggregates STDEV, STDEVP, VAR and VARP. An argument outside a
// function's domain (SQRT of a negative, LOG of 0, ASIN of 2) is error 3623 and a result past float's range
// 8115, where SQLite would give null or an infinity.
#pragma once

#include <string_view>

struct sqlite3;

namespace sqlserver {

// ruvir_sqrt(x), ruvir_square(x), ruvir_exp(x), ruvir_log(x [, base]), ruvir_log10(x), ruvir_sin(x), ...,
// ruvir_atn2(y, x), ruvir_degrees(x), ruvir_radians(x): floats; null for a null argument.
// ruvir_stdev(x), ruvir_stdevp(x), ruvir_variance(x), ruvir_variancep(x) (VAR, VARP): aggregates and window
// functions of floats, null without values (the sample's with one value).
void registerMathFunctions(sqlite3* db);

// Whether name (lower case) is one of the functions above, by its T-SQL name ("log", "atn2").
bool isMathFunction(std::string_view name);

} // namespace sqlserver
