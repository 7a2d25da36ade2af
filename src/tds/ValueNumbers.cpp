#include "tds/ValueNumbers.h"

#include "sqlserver/sql/types/Decimal.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tds {

using sqlserver::Value;

int decimalBytes(int precision)
{
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

bool numberOf(const Value& v, long double& out, bool& integral)
{
    if (v.isInteger()) {
        out = static_cast<long double>(v.toInt());
        integral = true;
        return true;
    }
    if (v.isReal()) {
        out = v.toDouble();
        integral = false;
        return std::isfinite(v.toDouble());
    }
    if (!v.isText())
        return false;
    const std::string s = v.toString();
    if (s.empty())
        return false;
    char* end = nullptr;
    const long double x = std::strtold(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(x))
        return false;
    out = x;
    integral = s.find_first_of(".eE") == std::string::npos;
    return true;
}

bool integerIn(const Value& v, int64_t low, int64_t high, int64_t& out)
{
    if (v.isInteger()) {
        out = v.toInt();
        return out >= low && out <= high;
    }
    long double x;
    bool integral;
    if (!numberOf(v, x, integral) || x != std::floor(x) || x < static_cast<long double>(low) ||
        x > static_cast<long double>(high))
        return false;
    out = static_cast<int64_t>(x);
    return true;
}

bool moneyUnits(const Value& v, bool small, int64_t& units)
{
    sqlserver::dec::Int d;
    if (!v.isText() || sqlserver::dec::parse(v.toString(), 4, d) != sqlserver::dec::Status::Ok) {
        long double x;
        bool integral;
        if (!numberOf(v, x, integral) || std::fabs(x) >= 922337203685477.0L) // past a double's digits
            return false;
        d = static_cast<sqlserver::dec::Int>(std::llround(x * 10000));
    }
    const sqlserver::dec::Int high =
        small ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int64_t>::max();
    const sqlserver::dec::Int low =
        small ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int64_t>::min();
    if (d > high || d < low)
        return false;
    units = static_cast<int64_t>(d);
    return true;
}

bool scaled(const Value& v, int precision, int scale, Uint128& magnitude, bool& negative)
{
    if (v.isText()) { // an exact value's text: every digit counts
        sqlserver::dec::Int d;
        if (sqlserver::dec::parse(v.toString(), scale, d) != sqlserver::dec::Status::Ok ||
            !sqlserver::dec::fits(d, precision))
            return false;
        negative = d < 0;
        magnitude = static_cast<Uint128>(negative ? -d : d);
        return true;
    }
    long double x;
    bool integral;
    if (!numberOf(v, x, integral))
        return false;
    negative = x < 0;
    long double a = std::fabs(x);
    for (int i = 0; i < scale; ++i)
        a *= 10;
    a = std::round(a);
    long double limit = 1;
    for (int i = 0; i < precision; ++i)
        limit *= 10;
    if (a >= limit)
        return false;
    if (v.isInteger() && scale == 0) {
        const int64_t i = v.toInt();
        magnitude = i < 0 ? Uint128(static_cast<uint64_t>(-(i + 1))) + 1 : Uint128(static_cast<uint64_t>(i));
        return true;
    }
    magnitude = static_cast<Uint128>(a);
    return true;
}

} // namespace tds
