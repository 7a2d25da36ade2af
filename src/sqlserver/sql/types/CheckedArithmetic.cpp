#include "sqlserver/sql/types/CheckedArithmetic.h"

#include "sqlserver/sql/FunctionSupport.h"
#include "sqlserver/sql/SqlError.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace sqlserver {

namespace {

void overflow(sqlite3_context* ctx, const std::string& type)
{
    raiseFunctionError(
        ctx, SqlError(errors::kArithmeticOverflow,
                      "Arithmetic overflow error converting expression to data type " + type + "."));
}

void resultFloat(sqlite3_context* ctx, double v)
{
    if (std::isfinite(v))
        sqlite3_result_double(ctx, v);
    else
        overflow(ctx, "float");
}

void bigintArithmetic(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const char op = *static_cast<const char*>(sqlite3_user_data(ctx));
    const int a = sqlite3_value_numeric_type(argv[0]), b = sqlite3_value_numeric_type(argv[1]);
    if (a == SQLITE_NULL || b == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    if (a != SQLITE_INTEGER || b != SQLITE_INTEGER) {
        const double x = sqlite3_value_double(argv[0]), y = sqlite3_value_double(argv[1]);
        resultFloat(ctx, op == '+' ? x + y : op == '-' ? x - y : x * y);
        return;
    }
    const long long x = sqlite3_value_int64(argv[0]), y = sqlite3_value_int64(argv[1]);
    long long r = 0;
    const bool over = op == '+'   ? __builtin_add_overflow(x, y, &r)
                      : op == '-' ? __builtin_sub_overflow(x, y, &r)
                                  : __builtin_mul_overflow(x, y, &r);
    if (over)
        overflow(ctx, "bigint");
    else
        sqlite3_result_int64(ctx, r);
}

void floatCheck(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT)
        resultFloat(ctx, sqlite3_value_double(argv[0]));
    else
        sqlite3_result_value(ctx, argv[0]);
}

void integerAbs(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_numeric_type(argv[0]) != SQLITE_INTEGER) {
        const int t = sqlite3_value_type(argv[0]);
        if (t == SQLITE_NULL)
            sqlite3_result_null(ctx);
        else
            sqlite3_result_double(ctx, std::fabs(sqlite3_value_double(argv[0])));
        return;
    }
    const std::string type = textOf(argv[1]).empty() ? "int" : std::string(textOf(argv[1]));
    const long long v = sqlite3_value_int64(argv[0]);
    const long long high = type == "bigint"     ? INT64_MAX
                           : type == "smallint" ? 32767
                           : type == "tinyint"  ? 255
                                                : INT32_MAX;
    if (v == INT64_MIN || (v < 0 ? -v : v) > high)
        overflow(ctx, type);
    else
        sqlite3_result_int64(ctx, v < 0 ? -v : v);
}

} // namespace

std::optional<std::string> checkedArithmetic(char op, const std::string& a, const std::string& b,
                                             const SqlType& aType, const SqlType& bType,
                                             const SqlType& result)
{
    if (!aType.isNumber() || !bType.isNumber())
        return std::nullopt;
    if (result.kind == SqlType::BigInt && op != '/' && op != '%')
        return std::string(op == '+'   ? "ruvir_ladd("
                           : op == '-' ? "ruvir_lsub("
                                       : "ruvir_lmul(") +
               a + ", " + b + ")";
    if (result.isApprox() && op != '%')
        return "ruvir_fchk(" + (op == '/' ? "ruvir_div(" + a + ", " + b + ")" : a + " " + op + " " + b) + ")";
    return std::nullopt;
}

void registerCheckedArithmetic(sqlite3* db)
{
    const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    static const char plus = '+', minus = '-', times = '*';
    sqlite3_create_function(db, "ruvir_ladd", 2, det, const_cast<char*>(&plus), bigintArithmetic, nullptr,
                            nullptr);
    sqlite3_create_function(db, "ruvir_lsub", 2, det, const_cast<char*>(&minus), bigintArithmetic, nullptr,
                            nullptr);
    sqlite3_create_function(db, "ruvir_lmul", 2, det, const_cast<char*>(&times), bigintArithmetic, nullptr,
                            nullptr);
    sqlite3_create_function(db, "ruvir_fchk", 1, det, nullptr, floatCheck, nullptr, nullptr);
    sqlite3_create_function(db, "ruvir_iabs", 2, det, nullptr, integerAbs, nullptr, nullptr);
}

} // namespace sqlserver
