#include "tds/ColumnPlan.h"

#include "sqlserver/sql/types/Guid.h"
#include "sqlserver/text/TextCodec.h"
#include "tds/InstanceDates.h"
#include "tds/ValueNumbers.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tds {

using sqlserver::Value;

namespace {

constexpr int kMaxVarChar = 8000;
constexpr int kMaxNVarChar = 4000;

struct TextMeasure
{
    size_t maxGbkBytes = 0;
    size_t maxUnits = 0; // UTF-16 units
    size_t maxBytes = 0; // raw bytes (for binary)
    bool allGbk = true;
};

// A text of ASCII and the unified ideographs U+4E00 to U+9FA5 only (the texts of the product's tables
// mostly): GBK holds all of it, in one byte and two, and each character is one UTF-16 unit, so its
// lengths are counted without converting it. False for any other text.
bool plainText(std::string_view s, size_t& gbkBytes, size_t& units)
{
    gbkBytes = units = 0;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        if (c < 0x80) {
            ++gbkBytes;
            ++units;
            ++i;
            continue;
        }
        if ((c & 0xF0) != 0xE0 || i + 2 >= s.size())
            return false;
        const auto c1 = static_cast<uint8_t>(s[i + 1]), c2 = static_cast<uint8_t>(s[i + 2]);
        const unsigned point = (c & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (c2 & 0x3Fu);
        if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80 || point < 0x4E00 || point > 0x9FA5)
            return false;
        gbkBytes += 2;
        ++units;
        i += 3;
    }
    return true;
}

TextMeasure measure(const std::vector<std::vector<Value>>& rows, size_t column)
{
    TextMeasure m;
    std::string gbk;
    for (const auto& row : rows) {
        if (column >= row.size() || row[column].isNull())
            continue;
        const Value& v = row[column];
        const std::string copy = v.text() ? std::string() : v.toString();
        const std::string& s = v.text() ? *v.text() : copy;
        m.maxBytes = std::max(m.maxBytes, s.size());
        size_t gbkBytes, units;
        if (plainText(s, gbkBytes, units)) {
            m.maxGbkBytes = std::max(m.maxGbkBytes, gbkBytes);
            m.maxUnits = std::max(m.maxUnits, units);
            continue;
        }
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

// A number as atoi reads it (spaces, a sign, digits), from a part of a text.
int numberIn(std::string_view a)
{
    size_t i = 0;
    while (i < a.size() && (a[i] == ' ' || a[i] == '\t'))
        ++i;
    const bool negative = i < a.size() && a[i] == '-';
    if (i < a.size() && (a[i] == '-' || a[i] == '+'))
        ++i;
    int n = 0;
    for (; i < a.size() && a[i] >= '0' && a[i] <= '9' && n < 100000000; ++i)
        n = n * 10 + (a[i] - '0');
    return negative ? -n : n;
}

// The plan a declared type asks for; text and binary lengths are settled by the values later.
bool declaredPlan(std::string_view declared, ColumnPlan& p, int& length, bool& isMax)
{
    std::string_view name = declared;
    struct
    {
        int values[4] = {};
        size_t count = 0;
        bool empty() const { return count == 0; }
        size_t size() const { return count; }
        int operator[](size_t i) const { return values[i]; }
    } args;
    isMax = false;
    if (const size_t open = declared.find('('); open != std::string_view::npos) {
        name = declared.substr(0, open);
        const std::string_view rest = declared.substr(open + 1);
        size_t pos = 0;
        while (pos < rest.size()) {
            const size_t end = rest.find_first_of(",)", pos);
            const std::string_view a =
                rest.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
            if (a == "max")
                isMax = true;
            else if (args.count < 4)
                args.values[args.count++] = numberIn(a);
            if (end == std::string_view::npos || rest[end] == ')')
                break;
            pos = end + 1;
        }
    }
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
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
        p.kind = K::Guid;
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
    case ColumnPlan::Guid: {
        std::string canonical;
        return v.isText() && sqlserver::canonicalGuid(v.toString(), canonical);
    }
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

} // namespace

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
    case ColumnPlan::Guid:
        return "uniqueidentifier";
    default:
        return "varchar";
    }
}

bool valueFits(const ColumnPlan& p, const Value& v)
{
    if (v.isNull())
        return true;
    const std::string* text = v.text();
    size_t gbkBytes, units;
    if (text && plainText(*text, gbkBytes, units)) {
        switch (p.kind) {
        case ColumnPlan::VarChar:
            return gbkBytes <= static_cast<size_t>(p.length);
        case ColumnPlan::NVarChar:
            return units <= static_cast<size_t>(p.length);
        case ColumnPlan::VarBinary:
            return text->size() <= static_cast<size_t>(p.length);
        case ColumnPlan::Text:
            return true;
        default:
            break;
        }
    }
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

std::vector<ColumnPlan> planColumns(const sqlserver::Recordset& rs, uint32_t tdsVersion, bool open)
{
    std::vector<ColumnPlan> plans;
    plans.reserve(rs.columns.size());
    for (size_t c = 0; c < rs.columns.size(); ++c) {
        const std::string declared = c < rs.types.size() ? rs.types[c] : std::string();
        ColumnPlan p = planColumn(declared, rs.rows, c, tdsVersion);
        p.notNull = c < rs.notNull.size() && rs.notNull[c] &&
                    std::none_of(rs.rows.begin(), rs.rows.end(),
                                 [c](const auto& row) { return c >= row.size() || row[c].isNull(); });
        plans.push_back(open ? opened(p, declared) : p);
    }
    return plans;
}

} // namespace tds
