// Arithmetic of integers and floats that fails as SQL Server's does instead of leaving its type: an
// integer result past its type's range (tinyint - tinyint below 0 too), a float past its range (infinite)
// and the absolute value of an integer type's lowest value are error 8115, where SQLite would widen the
// integer or give an infinity.
#pragma once

#include "sqlserver/sql/types/SqlType.h"

#include <optional>
#include <string>

struct sqlite3;

namespace sqlserver {

// ruvir_iadd(a, b, ...), ruvir_isub(a, b, ...), ruvir_imul(a, b, ...): + - * of an int result (more
// operands: the left operand's result meets the next, as nested calls would), and the same of a
// tinyint (ruvir_tadd ...), smallint (ruvir_sadd ...) and bigint result (ruvir_ladd ...); ruvir_fchk(x): x, a
// float, when it is finite; ruvir_iabs(x, type): ABS of an integer of type ('int', 'bigint', 'smallint');
// ruvir_isum(x), ruvir_iavg(x) (an int result) and ruvir_lsum(x), ruvir_lavg(x) (bigint): SUM and AVG of
// integers, windowed too.
void registerCheckedArithmetic(sqlite3* db);

// The SQL of a op b (+ - * /) whose result is of type result, when it is a tinyint, smallint, bigint or
// a float: checked by
// the functions above. nullopt for other operands and results.
std::optional<std::string> checkedArithmetic(char op, const std::string& a, const std::string& b,
                                             const SqlType& aType, const SqlType& bType,
                                             const SqlType& result);

// fn(a, b), or, where a is already a call of fn with room for one more operand, that call with b added:
// a chain like 1 + 2 + ... + 40 stays flat instead of nesting as deep as it is long.
std::string checkedCall(const std::string& fn, const std::string& a, const std::string& b);

} // namespace sqlserver
