#include "sqlserver/sql/types/SqlType.h"

#include <algorithm>
#include <cstdlib>

namespace sqlserver {

namespace {

constexpr int kMax = 38;

int argOr(const std::vector<std::string>& args, size_t i, int fallback)
{
    if (i >= args.size())
        return fallback;
    if (args[i] == "max")
        return -1;
    return std::atoi(args[i].c_str());
}

// Caps a decimal result at 38 digits, keeping the integral part: the scale shrinks to what is left,
// but not below 6 (or the scale itself, when smaller) while the integral part needs more than 32 digits.
SqlType capped(int p, int s)
{
    if (p <= kMax)
        return SqlType::decimal(p, s);
    const int integral = p - s;
    s = integral <= 32 ? std::min(s, kMax - integral) : std::min(s, 6);
    return SqlType::decimal(kMax, s);
}

} // namespace

std::optional<SqlType> SqlType::fromName(const std::string& n, const std::vector<std::string>& args)
{
    static const std::pair<const char*, Kind> simple[] = {
        {"bit", Bit},
        {"tinyint", TinyInt},
        {"smallint", SmallInt},
        {"int", Int},
        {"integer", Int},
        {"bigint", BigInt},
        {"smallmoney", SmallMoney},
        {"money", Money},
        {"real", Real},
        {"date", Date},
        {"smalldatetime", SmallDateTime},
        {"datetime", DateTime},
        {"uniqueidentifier", UniqueIdentifier},
        {"image", VarBinary},
        {"timestamp", Binary},
    };
    for (const auto& [name, kind] : simple)
        if (n == name) {
            SqlType t = of(kind);
            if (kind == VarBinary)
                t.length = -1;
            if (n == "timestamp")
                t.length = 8;
            return t;
        }
    if (n == "float")
        return of(argOr(args, 0, 53) <= 24 ? Real : Float);
    if (n == "time" || n == "datetime2" || n == "datetimeoffset") {
        SqlType t = of(n == "time" ? Time : n == "datetime2" ? DateTime2 : DateTimeOffset);
        t.scale = std::clamp(argOr(args, 0, 7), 0, 7);
        return t;
    }
    if (n == "decimal" || n == "numeric") {
        const int p = std::clamp(argOr(args, 0, 18), 1, kMax);
        return decimal(p, std::clamp(argOr(args, 1, 0), 0, p));
    }
    static const std::pair<const char*, Kind> sized[] = {
        {"char", Char},         {"varchar", VarChar}, {"nchar", NChar},
        {"nvarchar", NVarChar}, {"binary", Binary},   {"varbinary", VarBinary},
    };
    for (const auto& [name, kind] : sized)
        if (n == name) {
            SqlType t = of(kind);
            t.length = argOr(args, 0, 1);
            return t;
        }
    if (n == "text" || n == "ntext") {
        SqlType t = of(n == "text" ? Text : NText);
        t.length = -1;
        return t;
    }
    if (n == "sysname") {
        SqlType t = of(NVarChar);
        t.length = 128;
        return t;
    }
    return std::nullopt;
}

int SqlType::p() const
{
    switch (kind) {
    case Bit:
        return 1;
    case TinyInt:
        return 3;
    case SmallInt:
        return 5;
    case Int:
        return 10;
    case BigInt:
        return 19;
    case SmallMoney:
        return 10;
    case Money:
        return 19;
    case Decimal:
        return precision;
    default:
        return kMax;
    }
}

int SqlType::s() const
{
    if (kind == Money || kind == SmallMoney)
        return 4;
    return kind == Decimal ? scale : 0;
}

std::string SqlType::name() const
{
    static const char* const names[] = {
        "",
        "bit",
        "tinyint",
        "smallint",
        "int",
        "bigint",
        "decimal",
        "smallmoney",
        "money",
        "real",
        "float",
        "char",
        "varchar",
        "nchar",
        "nvarchar",
        "text",
        "ntext",
        "date",
        "time",
        "datetime2",
        "smalldatetime",
        "datetime",
        "datetimeoffset",
        "binary",
        "varbinary",
        "uniqueidentifier",
    };
    std::string n = names[kind];
    if (hasFraction())
        return n + "(" + std::to_string(scale) + ")";
    if (kind == Decimal)
        return n + "(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
    if (kind == Char || kind == VarChar || kind == NChar || kind == NVarChar || kind == Binary ||
        kind == VarBinary)
        return n + "(" + (length < 0 ? std::string("max") : std::to_string(std::max(length, 1))) + ")";
    return n;
}

int SqlType::precedence() const
{
    // From the lowest: binary and texts, then uniqueidentifier, bit, the numbers, the dates.
    static const int order[] = {
        0,  // Unknown
        9,  // Bit
        10, // TinyInt
        11, // SmallInt
        12, // Int
        13, // BigInt
        14, // Decimal
        15, // SmallMoney
        16, // Money
        17, // Real
        18, // Float
        4,  // Char
        5,  // VarChar
        6,  // NChar
        7,  // NVarChar
        3,  // Text
        2,  // NText
        20, // Date
        19, // Time
        23, // DateTime2
        21, // SmallDateTime
        22, // DateTime
        24, // DateTimeOffset
        1,  // Binary
        1,  // VarBinary
        8,  // UniqueIdentifier
    };
    return order[kind];
}

SqlType arithmeticType(char op, const SqlType& a, const SqlType& b)
{
    if (!a.known() || !b.known())
        return {};
    const SqlType& hi = a.precedence() >= b.precedence() ? a : b;
    if (hi.isText() || hi.isDate() || hi.kind == SqlType::UniqueIdentifier || hi.kind == SqlType::Binary ||
        hi.kind == SqlType::VarBinary)
        return hi;
    if (!a.isNumber() || !b.isNumber()) // a text meets a number: the text converts to the number
        return hi;
    if (hi.kind != SqlType::Decimal) {
        if (hi.kind == SqlType::Bit)
            return SqlType::of(SqlType::Int); // bit + bit is int
        return hi;
    }
    const int p1 = a.p(), s1 = a.s(), p2 = b.p(), s2 = b.s();
    switch (op) {
    case '+':
    case '-': {
        const int s = std::max(s1, s2);
        return capped(s + std::max(p1 - s1, p2 - s2) + 1, s);
    }
    case '*':
        return capped(p1 + p2 + 1, s1 + s2);
    case '/': {
        const int s = std::max(6, s1 + p2 + 1);
        return capped(p1 - s1 + s2 + s, s);
    }
    default: {
        const int s = std::max(s1, s2);
        return capped(std::min(p1 - s1, p2 - s2) + s, s);
    }
    }
}

SqlType combinedType(const SqlType& a, const SqlType& b)
{
    if (!a.known())
        return b;
    if (!b.known())
        return a;
    if (a.kind == SqlType::Decimal && b.isExact() && b.kind != SqlType::Decimal)
        return a.kind == b.kind ? a : (b.precedence() > a.precedence() ? b : a);
    const SqlType& hi = a.precedence() >= b.precedence() ? a : b;
    if (hi.kind == SqlType::Decimal && (a.isInteger() || a.kind == SqlType::Decimal) &&
        (b.isInteger() || b.kind == SqlType::Decimal)) {
        const int s = std::max(a.s(), b.s());
        return capped(s + std::max(a.p() - a.s(), b.p() - b.s()), s);
    }
    if (a.kind == b.kind && (a.isText() || a.kind == SqlType::VarBinary || a.kind == SqlType::Binary)) {
        SqlType t = a;
        t.length = a.length < 0 || b.length < 0 ? -1 : std::max(a.length, b.length);
        return t;
    }
    return hi;
}

SqlType sumType(const SqlType& t)
{
    if (t.kind == SqlType::Decimal)
        return SqlType::decimal(kMax, t.scale);
    if (t.kind == SqlType::SmallMoney)
        return SqlType::of(SqlType::Money);
    if (t.isInteger())
        return SqlType::of(t.kind == SqlType::BigInt ? SqlType::BigInt : SqlType::Int);
    if (t.kind == SqlType::Real)
        return SqlType::of(SqlType::Float);
    return t;
}

SqlType avgType(const SqlType& t)
{
    if (t.kind == SqlType::Decimal)
        return SqlType::decimal(kMax, std::max(6, t.scale));
    return sumType(t);
}

SqlType literalType(const std::string& text)
{
    if (text.find_first_of("eE") != std::string::npos)
        return SqlType::of(SqlType::Float);
    const size_t dot = text.find('.');
    std::string digitsOnly;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digitsOnly += c;
    if (dot == std::string::npos) {
        size_t i = digitsOnly.find_first_not_of('0');
        const size_t significant = i == std::string::npos ? 1 : digitsOnly.size() - i;
        if (significant <= 9 || (significant == 10 && digitsOnly.substr(i) <= "2147483647"))
            return SqlType::of(SqlType::Int);
        return SqlType::decimal(std::min<int>(kMax, int(significant)), 0);
    }
    const int scale = int(text.size() - dot - 1);
    std::string intPart = text.substr(0, dot);
    const size_t i = intPart.find_first_not_of('0');
    const int integral = i == std::string::npos ? 0 : int(intPart.size() - i);
    return SqlType::decimal(std::clamp(integral + scale, std::max(scale, 1), kMax), std::min(scale, kMax));
}

} // namespace sqlserver
