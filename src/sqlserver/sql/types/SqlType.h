// The T-SQL type of a column or an expression, and SQL Server's rules for the type of a result: data
// type precedence, and the precision and scale of decimal arithmetic ("Precision, scale, and length").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sqlserver {

struct SqlType
{
    enum Kind
    {
        Unknown, // not known when translating: the values decide
        Bit,
        TinyInt,
        SmallInt,
        Int,
        BigInt,
        Decimal,
        SmallMoney,
        Money,
        Real,
        Float,
        Char,
        VarChar,
        NChar,
        NVarChar,
        Text,
        NText,
        Date,
        Time,
        DateTime2,
        SmallDateTime,
        DateTime,
        DateTimeOffset,
        Binary,
        VarBinary,
        UniqueIdentifier,
    };
    Kind kind = Unknown;
    int precision = 0; // decimal
    int scale = 0;     // decimal; the fractional digits of datetime2, time and datetimeoffset
    int length = 0;    // characters or bytes; -1 for max

    static SqlType of(Kind k) { return SqlType{k, 0, 0, 0}; }
    static SqlType decimal(int p, int s) { return SqlType{Decimal, p, s, 0}; }
    // "decimal" with ("18", "2"), "money", "varchar" with ("max")...; nullopt for a name that is no type.
    static std::optional<SqlType> fromName(const std::string& lowerName,
                                           const std::vector<std::string>& args);

    bool known() const { return kind != Unknown; }
    bool isInteger() const { return kind >= Bit && kind <= BigInt; }
    // decimal, money and smallmoney: held in SQLite as integers scaled by 10^scale
    bool isExact() const { return kind == Decimal || kind == Money || kind == SmallMoney; }
    bool isApprox() const { return kind == Real || kind == Float; }
    bool isNumber() const { return isInteger() || isExact() || isApprox(); }
    bool isText() const { return kind >= Char && kind <= NText; }
    bool isDate() const { return kind >= Date && kind <= DateTimeOffset; }
    // datetime2, time and datetimeoffset: they keep `scale` decimals of the second
    bool hasFraction() const { return kind == Time || kind == DateTime2 || kind == DateTimeOffset; }
    // Precision and scale as decimal arithmetic sees the exact types (int is decimal(10,0)).
    int p() const;
    int s() const;
    // The name clients see: "decimal(18,2)", "money", "int", "nvarchar(20)", "datetime2(3)".
    std::string name() const;
    // Higher wins when two types meet (data type precedence).
    int precedence() const;
};

// The type of a op b for + - * / %; Unknown when either is unknown. A decimal result is capped at 38
// digits by SQL Server's rules for keeping the integral part.
SqlType arithmeticType(char op, const SqlType& a, const SqlType& b);
// The type of CASE branches, UNION columns, COALESCE and ISNULL arguments.
SqlType combinedType(const SqlType& a, const SqlType& b);
// SUM and AVG of a type.
SqlType sumType(const SqlType& t);
SqlType avgType(const SqlType& t);
// The type of a numeric literal as written ("0.1" is decimal(1,1), "5" int, "1e3" float).
SqlType literalType(const std::string& text);

} // namespace sqlserver
