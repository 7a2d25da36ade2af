#include "tds/Results.h"

#include "sqlserver/sql/SqlError.h"
#include "sqlserver/sql/types/Decimal.h"
#include "sqlserver/text/TextCodec.h"
#include "tds/TypeBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tds {

using sqlserver::Value;

namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr int kMaxVarChar = 8000;
constexpr int kMaxNVarChar = 4000;

int decimalBytes(int precision)
{
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// The number a value holds (an integer or real, or text that reads as one).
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

int digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// n digits at s[pos]; false when they are not all digits.
bool digits(const std::string& s, size_t pos, size_t n, int& out)
{
    if (pos + n > s.size())
        return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (digit(s[i]) < 0)
            return false;
        out = out * 10 + digit(s[i]);
    }
    return true;
}

int64_t daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct TextMeasure
{
    size_t maxGbkBytes = 0;
    size_t maxUnits = 0; // UTF-16 units
    size_t maxBytes = 0; // raw bytes (for binary)
    bool allGbk = true;
};

TextMeasure measure(const std::vector<std::vector<Value>>& rows, size_t column)
{
    TextMeasure m;
    std::string gbk;
    for (const auto& row : rows) {
        if (column >= row.size() || row[column].isNull())
            continue;
        const std::string s = row[column].toString();
        m.maxBytes = std::max(m.maxBytes, s.size());
        if (!sqlserver::utf8ToGbk(s, gbk))
            m.allGbk = false;
        m.maxGbkBytes = std::max(m.maxGbkBytes, gbk.size());
        m.maxUnits = std::max(m.maxUnits, sqlserver::utf8ToUtf16Le(s).size() / 2);
    }
    return m;
}

// A text column's plan: varchar of GBK bytes where GBK holds every value, else nvarchar; the long forms
// past the widths a row may hold.
ColumnPlan textPlan(bool national, int declaredLength, const TextMeasure& m)
{
    ColumnPlan p;
    if (!national && m.allGbk) {
        const size_t n =
            std::max<size_t>({1, static_cast<size_t>(std::max(declaredLength, 0)), m.maxGbkBytes});
        p.kind = declaredLength < 0 || n > kMaxVarChar ? ColumnPlan::Text : ColumnPlan::VarChar;
        p.length = static_cast<int>(std::min<size_t>(n, kMaxVarChar));
    } else {
        const size_t n = std::max<size_t>({1, static_cast<size_t>(std::max(declaredLength, 0)), m.maxUnits});
        p.kind = declaredLength < 0 || n > kMaxNVarChar ? ColumnPlan::NText : ColumnPlan::NVarChar;
        p.length = static_cast<int>(std::min<size_t>(n, kMaxNVarChar));
    }
    return p;
}

ColumnPlan inferred(const std::vector<std::vector<Value>>& rows, size_t column)
{
    bool any = false, allInt = true, allNumber = true;
    for (const auto& row : rows) {
        if (column >= row.size() || row[column].isNull())
            continue;
        any = true;
        const Value& v = row[column];
        if (!v.isInteger())
            allInt = false;
        if (!v.isInteger() && !v.isReal())
            allNumber = false;
    }
    ColumnPlan p;
    if (!any)
        return p; // int, as SQL Server types a bare NULL
    if (allInt) {
        int64_t x;
        p.kind = ColumnPlan::Int;
        for (const auto& row : rows)
            if (column < row.size() && !row[column].isNull() &&
                !integerIn(row[column], std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max(), x))
                p.kind = ColumnPlan::BigInt;
        return p;
    }
    if (allNumber) {
        p.kind = ColumnPlan::Float;
        return p;
    }
    return textPlan(false, 0, measure(rows, column));
}

// The plan a declared type asks for; text and binary lengths are settled by the values later.
bool declaredPlan(const std::string& declared, ColumnPlan& p, int& length, bool& isMax)
{
    std::string name = declared;
    std::vector<int> args;
    isMax = false;
    if (const size_t open = declared.find('('); open != std::string::npos) {
        name = declared.substr(0, open);
        std::string rest = declared.substr(open + 1);
        size_t pos = 0;
        while (pos < rest.size()) {
            const size_t end = rest.find_first_of(",)", pos);
            const std::string a = rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (a == "max")
                isMax = true;
            else
                args.push_back(std::atoi(a.c_str()));
            if (end == std::string::npos || rest[end] == ')')
                break;
            pos = end + 1;
        }
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    length = args.empty() ? 1 : args[0];
    using K = ColumnPlan::Kind;
    static const std::pair<const char*, K> simple[] = {
        {"tinyint", K::TinyInt},
        {"smallint", K::SmallInt},
        {"int", K::Int},
        {"integer", K::Int},
        {"bigint", K::BigInt},
        {"bit", K::Bit},
        {"real", K::Real},
        {"money", K::Money},
        {"smallmoney", K::SmallMoney},
        {"datetime", K::DateTime},
        {"smalldatetime", K::SmallDateTime},
        {"date", K::Date},
    };
    if (name == "time" || name == "datetime2" || name == "datetimeoffset") {
        p.kind = name == "time" ? K::Time : name == "datetime2" ? K::DateTime2 : K::DateTimeOffset;
        p.scale = args.empty() ? 7 : std::clamp(args[0], 0, 7);
        return true;
    }
    for (const auto& [n, k] : simple)
        if (name == n) {
            p.kind = k;
            return true;
        }
    if (name == "float") {
        p.kind = !args.empty() && args[0] <= 24 ? K::Real : K::Float;
        return true;
    }
    if (name == "decimal" || name == "numeric") {
        p.kind = K::Decimal;
        p.precision = args.empty() ? 18 : std::clamp(args[0], 1, 38);
        p.scale = args.size() < 2 ? 0 : std::clamp(args[1], 0, p.precision);
        return true;
    }
    if (name == "varchar" || name == "char") {
        p.kind = K::VarChar;
        return true;
    }
    if (name == "text") {
        p.kind = K::VarChar;
        isMax = true;
        return true;
    }
    if (name == "nvarchar" || name == "nchar") {
        p.kind = K::NVarChar;
        return true;
    }
    if (name == "ntext") {
        p.kind = K::NVarChar;
        isMax = true;
        return true;
    }
    if (name == "sysname") {
        p.kind = K::NVarChar;
        length = 128;
        return true;
    }
    if (name == "uniqueidentifier") {
        p.kind = K::VarChar;
        length = 36;
        return true;
    }
    if (name == "varbinary" || name == "binary" || name == "timestamp") {
        p.kind = K::VarBinary;
        if (name == "timestamp")
            length = 8;
        return true;
    }
    if (name == "image") {
        p.kind = K::VarBinary;
        isMax = true;
        return true;
    }
    return false;
}

bool dateFits(const Value& v, ColumnPlan::Kind kind)
{
    int64_t days, ms;
    if (!v.isText() || !parseInstanceDate(v.toString(), days, ms))
        return false;
    if (kind == ColumnPlan::SmallDateTime)
        return days >= 0 && days <= 65535;
    if (kind == ColumnPlan::DateTime)
        return days >= -53690 && days <= 2958463; // 1753-01-01 ... 9999-12-31
    return true;
}

// Magnitude and sign of a number scaled to a decimal's scale; false past its precision.
// A money value in ten-thousandths, as money and smallmoney hold it: exact from an exact value's text;
// false when it is no number or past the type's limits.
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

bool fits(const ColumnPlan& p, const Value& v)
{
    if (v.isNull())
        return true;
    int64_t i;
    long double x;
    bool integral;
    Uint128 m;
    bool neg;
    switch (p.kind) {
    case ColumnPlan::TinyInt:
        return integerIn(v, 0, 255, i);
    case ColumnPlan::SmallInt:
        return integerIn(v, -32768, 32767, i);
    case ColumnPlan::Int:
        return integerIn(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), i);
    case ColumnPlan::BigInt:
        return integerIn(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), i);
    case ColumnPlan::Bit:
        return integerIn(v, 0, 1, i);
    case ColumnPlan::Real:
    case ColumnPlan::Float:
        return numberOf(v, x, integral);
    case ColumnPlan::Decimal:
        return scaled(v, p.precision, p.scale, m, neg);
    case ColumnPlan::Money:
    case ColumnPlan::SmallMoney:
        return moneyUnits(v, p.kind == ColumnPlan::SmallMoney, i);
    case ColumnPlan::DateTime:
    case ColumnPlan::SmallDateTime:
    case ColumnPlan::Date:
        return dateFits(v, p.kind);
    case ColumnPlan::Time:
    case ColumnPlan::DateTime2:
    case ColumnPlan::DateTimeOffset: {
        int64_t days, ticks;
        int offset;
        return v.isText() && parseInstanceMoment(v.toString(), days, ticks, offset) &&
               (p.kind == ColumnPlan::Time) == (v.toString().size() < 19) &&
               (p.kind != ColumnPlan::DateTimeOffset || v.toString().find('+', 19) != std::string::npos ||
                v.toString().find('-', 19) != std::string::npos);
    }
    default:
        return true;
    }
}

void writeLongValue(ByteWriter& out, std::string_view data)
{
    out.u8(16);
    out.bytes(std::string(16, '\0')); // text pointer
    out.bytes(std::string(8, '\0'));  // time stamp
    out.u32(static_cast<uint32_t>(data.size()));
    out.bytes(data);
}

} // namespace

int64_t daysFrom1900(int year, int month, int day)
{
    return daysFromCivil(year, month, day) - daysFromCivil(1900, 1, 1);
}

void civilFrom1900(int64_t days, int& year, int& month, int& day)
{
    const int64_t z = days + daysFromCivil(1900, 1, 1) + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

bool parseInstanceDate(const std::string& s, int64_t& days, int64_t& ms)
{
    int y, mo, d;
    if (s.size() < 10 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1)
        return false;
    ms = 0;
    if (s.size() > 10) {
        int h, mi, sec = 0, frac = 0;
        if (s[10] != ' ' && s[10] != 'T')
            return false;
        if (!digits(s, 11, 2, h) || s.size() < 16 || s[13] != ':' || !digits(s, 14, 2, mi))
            return false;
        size_t pos = 16;
        if (pos < s.size()) {
            if (s[pos] != ':' || !digits(s, pos + 1, 2, sec))
                return false;
            pos += 3;
            if (pos < s.size()) {
                if (s[pos] != '.')
                    return false;
                int scale = 1000;
                for (++pos; pos < s.size(); ++pos) {
                    if (digit(s[pos]) < 0)
                        return false;
                    scale /= 10;
                    frac += digit(s[pos]) * scale;
                }
            }
        }
        if (h > 23 || mi > 59 || sec > 59)
            return false;
        ms = ((h * 60LL + mi) * 60 + sec) * 1000 + frac;
    }
    days = daysFrom1900(y, mo, d);
    int cy, cm, cd;
    civilFrom1900(days, cy, cm, cd);
    return cd == d; // 2014-02-30 is no date
}

bool parseInstanceMoment(const std::string& s, int64_t& days, int64_t& ticks, int& offsetMinutes)
{
    size_t pos = 0;
    days = 0;
    offsetMinutes = 0;
    if (s.size() >= 10 && s[4] == '-') {
        int y, mo, d;
        if (!digits(s, 0, 4, y) || s[7] != '-' || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || mo < 1 ||
            mo > 12 || d < 1 || d > 31 || y < 1)
            return false;
        days = daysFrom1900(y, mo, d);
        int cy, cm, cd;
        civilFrom1900(days, cy, cm, cd);
        if (cd != d || s.size() < 19 || s[10] != ' ')
            return false;
        pos = 11;
    }
    int h, mi, sec;
    if (s.size() < pos + 8 || !digits(s, pos, 2, h) || s[pos + 2] != ':' || !digits(s, pos + 3, 2, mi) ||
        s[pos + 5] != ':' || !digits(s, pos + 6, 2, sec) || h > 23 || mi > 59 || sec > 59)
        return false;
    pos += 8;
    int64_t fraction = 0;
    int places = 0;
    if (pos < s.size() && s[pos] == '.')
        for (++pos; pos < s.size() && digit(s[pos]) >= 0 && places < 7; ++pos, ++places)
            fraction = fraction * 10 + digit(s[pos]);
    for (; places < 7; ++places)
        fraction *= 10;
    ticks = ((h * 60LL + mi) * 60 + sec) * 10000000 + fraction;
    if (pos == s.size())
        return true;
    int oh, om;
    if (s.size() != pos + 7 || s[pos] != ' ' || (s[pos + 1] != '+' && s[pos + 1] != '-') ||
        !digits(s, pos + 2, 2, oh) || s[pos + 4] != ':' || !digits(s, pos + 5, 2, om))
        return false;
    offsetMinutes = (s[pos + 1] == '-' ? -1 : 1) * (oh * 60 + om);
    return true;
}

namespace {

// A plan made from some rows, widened to hold the rows that follow where only the values told.
ColumnPlan opened(ColumnPlan p, const std::string& declaredType)
{
    int length = 0;
    bool isMax = false;
    ColumnPlan declared;
    const bool known = !declaredType.empty() && declaredPlan(declaredType, declared, length, isMax);
    switch (p.kind) {
    case ColumnPlan::TinyInt:
    case ColumnPlan::SmallInt:
    case ColumnPlan::Int:
        if (!known)
            p.kind = ColumnPlan::BigInt;
        break;
    case ColumnPlan::VarChar:
        if (!known || isMax)
            p.length = kMaxVarChar;
        break;
    case ColumnPlan::NVarChar:
        if (!known || isMax)
            p.length = kMaxNVarChar;
        break;
    case ColumnPlan::VarBinary:
        if (!known || isMax)
            p.length = kMaxVarChar;
        break;
    default:
        break;
    }
    return p;
}

const char* typeName(const ColumnPlan& p)
{
    switch (p.kind) {
    case ColumnPlan::TinyInt:
        return "tinyint";
    case ColumnPlan::SmallInt:
        return "smallint";
    case ColumnPlan::Int:
        return "int";
    case ColumnPlan::BigInt:
        return "bigint";
    case ColumnPlan::Bit:
        return "bit";
    case ColumnPlan::Real:
        return "real";
    case ColumnPlan::Float:
        return "float";
    case ColumnPlan::Decimal:
        return "numeric";
    case ColumnPlan::Money:
        return "money";
    case ColumnPlan::SmallMoney:
        return "smallmoney";
    case ColumnPlan::DateTime:
        return "datetime";
    case ColumnPlan::SmallDateTime:
        return "smalldatetime";
    case ColumnPlan::Date:
        return "date";
    case ColumnPlan::Time:
        return "time";
    case ColumnPlan::DateTime2:
        return "datetime2";
    case ColumnPlan::DateTimeOffset:
        return "datetimeoffset";
    default:
        return "varchar";
    }
}

// Whether a value fits a plan, its text and bytes too.
bool valueFits(const ColumnPlan& p, const Value& v)
{
    if (v.isNull())
        return true;
    std::string gbk;
    switch (p.kind) {
    case ColumnPlan::VarChar:
        return sqlserver::utf8ToGbk(v.toString(), gbk) && gbk.size() <= static_cast<size_t>(p.length);
    case ColumnPlan::Text:
        return sqlserver::utf8ToGbk(v.toString(), gbk);
    case ColumnPlan::NVarChar:
        return sqlserver::utf8ToUtf16Le(v.toString()).size() / 2 <= static_cast<size_t>(p.length);
    case ColumnPlan::VarBinary:
        return v.toString().size() <= static_cast<size_t>(p.length);
    default:
        return fits(p, v);
    }
}

} // namespace

ColumnPlan planColumn(const std::string& declaredType, const std::vector<std::vector<Value>>& rows,
                      size_t column, uint32_t tdsVersion)
{
    ColumnPlan p;
    int length = 0;
    bool isMax = false;
    const bool known = !declaredType.empty() && declaredPlan(declaredType, p, length, isMax);
    if (!known) {
        p = inferred(rows, column);
    } else if (p.kind == ColumnPlan::VarChar || p.kind == ColumnPlan::NVarChar) {
        p = textPlan(p.kind == ColumnPlan::NVarChar, isMax ? -1 : length, measure(rows, column));
    } else if (p.kind == ColumnPlan::VarBinary) {
        const size_t n = std::max<size_t>({1, static_cast<size_t>(length), measure(rows, column).maxBytes});
        p.kind = isMax || n > kMaxVarChar ? ColumnPlan::Image : ColumnPlan::VarBinary;
        p.length = static_cast<int>(std::min<size_t>(n, kMaxVarChar));
    } else {
        for (const auto& row : rows)
            if (column < row.size() && !fits(p, row[column])) {
                p = inferred(rows, column);
                break;
            }
    }
    if ((p.kind == ColumnPlan::Date || p.kind == ColumnPlan::Time || p.kind == ColumnPlan::DateTime2 ||
         p.kind == ColumnPlan::DateTimeOffset) &&
        (tdsVersion >> 24) < 0x73) {
        // Clients before TDS 7.3 know none of these types: SQL Server sends them as nvarchar of their
        // text's length.
        const int fraction = p.scale > 0 ? p.scale + 1 : 0;
        p.length = p.kind == ColumnPlan::Date        ? 10
                   : p.kind == ColumnPlan::Time      ? 8 + fraction
                   : p.kind == ColumnPlan::DateTime2 ? 19 + fraction
                                                     : 26 + fraction;
        p.kind = ColumnPlan::NVarChar;
    }
    return p;
}

void writeTypeInfo(ByteWriter& out, const ColumnPlan& p, bool atLeast72)
{
    auto tableName = [&] {
        if (atLeast72)
            out.u8(0); // no parts
        else
            out.u16(0);
    };
    switch (p.kind) {
    case ColumnPlan::TinyInt:
    case ColumnPlan::SmallInt:
    case ColumnPlan::Int:
    case ColumnPlan::BigInt:
        out.u8(kIntN);
        out.u8(p.kind == ColumnPlan::TinyInt    ? 1
               : p.kind == ColumnPlan::SmallInt ? 2
               : p.kind == ColumnPlan::Int      ? 4
                                                : 8);
        break;
    case ColumnPlan::Bit:
        out.u8(kBitN);
        out.u8(1);
        break;
    case ColumnPlan::Real:
    case ColumnPlan::Float:
        out.u8(kFltN);
        out.u8(p.kind == ColumnPlan::Real ? 4 : 8);
        break;
    case ColumnPlan::Decimal:
        out.u8(kDecimalN);
        out.u8(static_cast<uint8_t>(decimalBytes(p.precision)));
        out.u8(static_cast<uint8_t>(p.precision));
        out.u8(static_cast<uint8_t>(p.scale));
        break;
    case ColumnPlan::Money:
    case ColumnPlan::SmallMoney:
        out.u8(kMoneyN);
        out.u8(p.kind == ColumnPlan::Money ? 8 : 4);
        break;
    case ColumnPlan::DateTime:
    case ColumnPlan::SmallDateTime:
        out.u8(kDateTimeN);
        out.u8(p.kind == ColumnPlan::DateTime ? 8 : 4);
        break;
    case ColumnPlan::Date:
        out.u8(kDateN);
        break;
    case ColumnPlan::Time:
    case ColumnPlan::DateTime2:
    case ColumnPlan::DateTimeOffset:
        out.u8(p.kind == ColumnPlan::Time        ? kTimeN
               : p.kind == ColumnPlan::DateTime2 ? kDateTime2N
                                                 : kDateTimeOffsetN);
        out.u8(static_cast<uint8_t>(p.scale));
        break;
    case ColumnPlan::VarChar:
        out.u8(kBigVarChar);
        out.u16(static_cast<uint16_t>(p.length));
        out.bytes(std::string_view(kCollation, 5));
        break;
    case ColumnPlan::NVarChar:
        out.u8(kNVarChar);
        out.u16(static_cast<uint16_t>(p.length * 2));
        out.bytes(std::string_view(kCollation, 5));
        break;
    case ColumnPlan::VarBinary:
        out.u8(kBigVarBinary);
        out.u16(static_cast<uint16_t>(p.length));
        break;
    case ColumnPlan::Text:
    case ColumnPlan::NText:
        out.u8(p.kind == ColumnPlan::Text ? kText : kNText);
        out.u32(0x7FFFFFFF);
        out.bytes(std::string_view(kCollation, 5));
        tableName();
        break;
    case ColumnPlan::Image:
        out.u8(kImage);
        out.u32(0x7FFFFFFF);
        tableName();
        break;
    }
}

// The bytes of a character or binary value as its column sends them: GBK for the narrow character
// types, UCS-2 for the wide ones, as they are for binary.
std::string wireBytes(const ColumnPlan& p, const Value& v)
{
    switch (p.kind) {
    case ColumnPlan::VarChar:
    case ColumnPlan::Text: {
        std::string data;
        sqlserver::utf8ToGbk(v.toString(), data);
        return data;
    }
    case ColumnPlan::NVarChar:
    case ColumnPlan::NText:
        return sqlserver::utf8ToUtf16Le(v.toString());
    default:
        return v.toString();
    }
}

bool writeValue(ByteWriter& out, const ColumnPlan& p, const Value& v)
{
    if (v.isNull()) {
        // A null is a length of 0, or 0xFFFF for the types sent with a two-byte length.
        if (p.kind == ColumnPlan::VarChar || p.kind == ColumnPlan::NVarChar ||
            p.kind == ColumnPlan::VarBinary)
            out.u16(0xFFFF);
        else
            out.u8(0);
        return true;
    }
    switch (p.kind) {
    case ColumnPlan::TinyInt:
    case ColumnPlan::SmallInt:
    case ColumnPlan::Int:
    case ColumnPlan::BigInt:
    case ColumnPlan::Bit: {
        int64_t i;
        if (!integerIn(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), i))
            return false;
        const int n = p.kind == ColumnPlan::TinyInt || p.kind == ColumnPlan::Bit ? 1
                      : p.kind == ColumnPlan::SmallInt                           ? 2
                      : p.kind == ColumnPlan::Int                                ? 4
                                                                                 : 8;
        out.u8(static_cast<uint8_t>(n));
        for (int k = 0; k < n; ++k)
            out.u8(static_cast<uint8_t>(static_cast<uint64_t>(i) >> (8 * k)));
        return true;
    }
    case ColumnPlan::Real:
    case ColumnPlan::Float: {
        long double x;
        bool integral;
        if (!numberOf(v, x, integral))
            return false;
        if (p.kind == ColumnPlan::Real) {
            const float f = static_cast<float>(x);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            out.u8(4);
            out.u32(bits);
        } else {
            const double d = static_cast<double>(x);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            out.u8(8);
            out.u64(bits);
        }
        return true;
    }
    case ColumnPlan::Decimal: {
        Uint128 m;
        bool negative;
        if (!scaled(v, p.precision, p.scale, m, negative))
            return false;
        const int n = decimalBytes(p.precision);
        out.u8(static_cast<uint8_t>(n));
        out.u8(negative && m != 0 ? 0 : 1);
        for (int k = 0; k < n - 1; ++k)
            out.u8(static_cast<uint8_t>(m >> (8 * k)));
        return true;
    }
    case ColumnPlan::Money:
    case ColumnPlan::SmallMoney: {
        int64_t units;
        if (!moneyUnits(v, p.kind == ColumnPlan::SmallMoney, units))
            return false;
        if (p.kind == ColumnPlan::Money) {
            out.u8(8);
            out.u32(static_cast<uint32_t>(static_cast<uint64_t>(units) >> 32));
            out.u32(static_cast<uint32_t>(static_cast<uint64_t>(units)));
        } else {
            out.u8(4);
            out.u32(static_cast<uint32_t>(static_cast<int32_t>(units)));
        }
        return true;
    }
    case ColumnPlan::DateTime:
    case ColumnPlan::SmallDateTime:
    case ColumnPlan::Date: {
        int64_t days, ms;
        if (!dateFits(v, p.kind) || !parseInstanceDate(v.toString(), days, ms))
            return false;
        if (p.kind == ColumnPlan::Date) {
            const int64_t since1 = days + daysFromCivil(1900, 1, 1) - daysFromCivil(1, 1, 1);
            out.u8(3);
            for (int k = 0; k < 3; ++k)
                out.u8(static_cast<uint8_t>(since1 >> (8 * k)));
        } else if (p.kind == ColumnPlan::DateTime) {
            int64_t ticks = (ms * 300 + 500) / 1000;
            if (ticks >= 300LL * 86400) {
                ticks -= 300LL * 86400;
                ++days;
            }
            out.u8(8);
            out.u32(static_cast<uint32_t>(static_cast<int32_t>(days)));
            out.u32(static_cast<uint32_t>(ticks));
        } else {
            int64_t minutes = (ms + 30000) / 60000;
            if (minutes >= 1440) {
                minutes -= 1440;
                ++days;
            }
            out.u8(4);
            out.u16(static_cast<uint16_t>(days));
            out.u16(static_cast<uint16_t>(minutes));
        }
        return true;
    }
    case ColumnPlan::Time:
    case ColumnPlan::DateTime2:
    case ColumnPlan::DateTimeOffset: {
        // The time in units of the scale, then (datetime2, datetimeoffset) the days since 0001-01-01,
        // then (datetimeoffset) the offset; datetimeoffset's time and date are UTC.
        int64_t days, ticks;
        int offset;
        if (!parseInstanceMoment(v.toString(), days, ticks, offset))
            return false;
        if (p.kind == ColumnPlan::DateTimeOffset) {
            ticks -= offset * 600000000LL;
            const int64_t day = 864000000000LL;
            const int64_t carry = ticks >= 0 ? ticks / day : -((-ticks + day - 1) / day);
            days += carry;
            ticks -= carry * day;
        }
        int64_t unit = 1;
        for (int k = p.scale; k < 7; ++k)
            unit *= 10;
        const uint64_t t = static_cast<uint64_t>(ticks / unit);
        const int timeBytes = p.scale <= 2 ? 3 : p.scale <= 4 ? 4 : 5;
        const int n =
            timeBytes + (p.kind == ColumnPlan::Time ? 0 : 3) + (p.kind == ColumnPlan::DateTimeOffset ? 2 : 0);
        out.u8(static_cast<uint8_t>(n));
        for (int k = 0; k < timeBytes; ++k)
            out.u8(static_cast<uint8_t>(t >> (8 * k)));
        if (p.kind != ColumnPlan::Time) {
            const int64_t since1 = days + daysFromCivil(1900, 1, 1) - daysFromCivil(1, 1, 1);
            for (int k = 0; k < 3; ++k)
                out.u8(static_cast<uint8_t>(since1 >> (8 * k)));
        }
        if (p.kind == ColumnPlan::DateTimeOffset)
            out.u16(static_cast<uint16_t>(static_cast<int16_t>(offset)));
        return true;
    }
    case ColumnPlan::VarChar:
    case ColumnPlan::NVarChar:
    case ColumnPlan::VarBinary: {
        const std::string data = wireBytes(p, v);
        out.u16(static_cast<uint16_t>(data.size()));
        out.bytes(data);
        return true;
    }
    case ColumnPlan::Text:
    case ColumnPlan::NText:
    case ColumnPlan::Image: {
        writeLongValue(out, wireBytes(p, v));
        return true;
    }
    }
    return false;
}

std::vector<ColumnPlan> planColumns(const sqlserver::Recordset& rs, uint32_t tdsVersion, bool open)
{
    std::vector<ColumnPlan> plans;
    plans.reserve(rs.columns.size());
    for (size_t c = 0; c < rs.columns.size(); ++c) {
        const std::string declared = c < rs.types.size() ? rs.types[c] : std::string();
        const ColumnPlan p = planColumn(declared, rs.rows, c, tdsVersion);
        plans.push_back(open ? opened(p, declared) : p);
    }
    return plans;
}

void writeColumnMetadata(TokenWriter& w, const std::vector<std::string>& names,
                         const std::vector<ColumnPlan>& plans)
{
    ByteWriter& out = w.out();
    out.u8(kTokenColMetadata);
    out.u16(static_cast<uint16_t>(plans.size()));
    for (size_t c = 0; c < plans.size(); ++c) {
        if (w.atLeast72())
            out.u32(0);
        else
            out.u16(0);
        out.u16(0x0009); // nullable, updatability unknown
        writeTypeInfo(out, plans[c], w.atLeast72());
        std::string name = sqlserver::utf8ToUtf16Le(c < names.size() ? names[c] : std::string());
        if (name.size() > 2 * 128)
            name.resize(2 * 128);
        out.bVarchar(name);
    }
}

void writeRow(TokenWriter& w, const std::vector<ColumnPlan>& plans, const std::vector<Value>& row, bool check)
{
    ByteWriter& out = w.out();
    const size_t n = plans.size();
    const Value null;
    if (check)
        for (size_t c = 0; c < n; ++c) {
            const ColumnPlan& p = plans[c];
            if (c >= row.size() || valueFits(p, row[c]))
                continue;
            if (p.kind == ColumnPlan::VarChar || p.kind == ColumnPlan::NVarChar ||
                p.kind == ColumnPlan::VarBinary || p.kind == ColumnPlan::Text)
                throw sqlserver::SqlError(sqlserver::errors::kTruncation,
                                          "String or binary data would be truncated.");
            throw sqlserver::SqlError(
                8115, 16,
                std::string("Arithmetic overflow error converting expression to data type ") + typeName(p) +
                    ".");
        }
    bool anyNull = false;
    for (size_t c = 0; c < n; ++c)
        anyNull = anyNull || c >= row.size() || row[c].isNull();
    if (anyNull && w.atLeast73()) {
        out.u8(kTokenNbcRow);
        std::string bitmap((n + 7) / 8, '\0');
        for (size_t c = 0; c < n; ++c)
            if (c >= row.size() || row[c].isNull())
                bitmap[c / 8] = static_cast<char>(bitmap[c / 8] | (1 << (c % 8)));
        out.bytes(bitmap);
        for (size_t c = 0; c < n; ++c)
            if (c < row.size() && !row[c].isNull())
                writeValue(out, plans[c], row[c]);
        return;
    }
    out.u8(kTokenRow);
    for (size_t c = 0; c < n; ++c)
        writeValue(out, plans[c], c < row.size() ? row[c] : null);
}

void writeResultSet(TokenWriter& w, const sqlserver::Recordset& rs)
{
    if (rs.columns.empty())
        return;
    const std::vector<ColumnPlan> plans = planColumns(rs, w.version());
    writeColumnMetadata(w, rs.columns, plans);
    for (const auto& row : rs.rows)
        writeRow(w, plans, row, false);
}

} // namespace tds
