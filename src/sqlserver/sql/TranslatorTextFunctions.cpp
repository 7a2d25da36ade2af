// Functions of texts and numbers, and of nulls: ISNULL, COALESCE, NULLIF, LEN, DATALENGTH, SUBSTRING and
// the like with SQL Server's own typing, the others translated into SQLite's own where it has them.
#include "sqlserver/sql/Translator.h"
#include "sqlserver/sql/types/MathFunctions.h"

#include "sqlserver/sql/types/Decimal.h"

#include <algorithm>
#include <cstdlib>

namespace sqlserver {

// The type of UPPER, LOWER, LTRIM, RTRIM and RIGHT of a text: varchar or nvarchar of its length.
SqlType Translator::varyingOf(const Expr& e)
{
    if (!e.type.isText() || e.type.kind == SqlType::Text || e.type.kind == SqlType::NText)
        return {};
    const bool national = e.type.kind == SqlType::NChar || e.type.kind == SqlType::NVarChar;
    return SqlType{national ? SqlType::NVarChar : SqlType::VarChar, 0, 0, e.type.length};
}

// FORMATMESSAGE(number or text, arguments ...): a message of sys.messages, or the text, formatted as
// RAISERROR formats it; exact numbers go as their texts.
bool Translator::messageFunction(const std::string& name, Expr& out)
{
    if (name != "formatmessage")
        return false;
    auto a = callArgs(name, 1, 21);
    for (auto& x : a)
        x = fullText(x);
    return found(out, {"ruvir_formatmessage(" + joinSql(a) + ")", Ty::Str, -1, false,
                       SqlType{SqlType::NVarChar, 0, 0, 2047}});
}

// ISNULL, COALESCE, NULLIF, and the text and number functions with SQL Server's own typing.
bool Translator::nullOrTextFunction(const std::string& name, Expr& out)
{
    if (name == "isnull") {
        auto a = callArgs(name, 2, 2);
        // The type of the first argument; the second is converted to it.
        const SqlType type = a[0].type.known() ? a[0].type : a[1].type;
        if (type.isText() && type.length > 0 && a[0].type.known() && isTextValue(a[1])) {
            a[1] = Expr{fittedText(plain(a[1]).sql, type), Ty::Str};
        } else {
            for (auto& x : a)
                if (meetsCombined(x, type))
                    x = convertTo(x, type);
        }
        return found(out, {"ifnull(" + joinSql(a) + ")", a[0].ty == Ty::Unknown ? a[1].ty : a[0].ty, -1,
                           a[0].isInt, type});
    }
    if (name == "coalesce") {
        auto a = callArgs(name, 1, 64);
        SqlType type;
        for (const auto& x : a)
            type = combinedType(type, x.type);
        for (auto& x : a)
            if (meetsCombined(x, type))
                x = convertTo(x, type);
        return found(out, {"coalesce(" + joinSql(a) + (a.size() == 1 ? ", NULL" : "") + ")", a[0].ty, -1,
                           false, type});
    }
    if (name == "nullif")
        return found(out, {"nullif(" + joinSql(callArgs(name, 2, 2)) + ")", Ty::Unknown});
    if (name == "len")
        return found(out, intExpr("ruvir_len(" + joinSql(plainCallArgs(name, 1, 1)) + ")"));
    if (name == "datalength") {
        // The bytes SQL Server stores: GBK bytes for varchar, two per UTF-16 unit for nvarchar, the size
        // of the type for fixed-size ones.
        const Expr a = callArgs(name, 1, 1)[0];
        const SqlType& t = a.type;
        int size = 0;
        switch (t.kind) {
        case SqlType::Bit:
        case SqlType::TinyInt:
            size = 1;
            break;
        case SqlType::SmallInt:
            size = 2;
            break;
        case SqlType::Date:
            size = 3;
            break;
        case SqlType::Int:
        case SqlType::Real:
        case SqlType::SmallMoney:
        case SqlType::SmallDateTime:
            size = 4;
            break;
        case SqlType::BigInt:
        case SqlType::Float:
        case SqlType::Money:
        case SqlType::DateTime:
            size = 8;
            break;
        case SqlType::Decimal:
            size = t.p() <= 9 ? 5 : t.p() <= 19 ? 9 : t.p() <= 28 ? 13 : 17;
            break;
        case SqlType::UniqueIdentifier:
            size = 16;
            break;
        default:
            break;
        }
        if (size)
            return found(out, intExpr("(CASE WHEN " + a.sql + " IS NULL THEN NULL ELSE " +
                                      std::to_string(size) + " END)"));
        const bool national =
            t.kind == SqlType::NChar || t.kind == SqlType::NVarChar || t.kind == SqlType::NText;
        return found(out, intExpr("ruvir_datalength(" + plain(a).sql + ", " + (national ? "1" : "0") + ")"));
    }
    if (name == "substring") {
        // of the value's kind: varchar, nvarchar or varbinary, as long as the value
        const auto a = plainCallArgs(name, 3, 3);
        const SqlType& t = a[0].type;
        const bool binary = t.kind == SqlType::Binary || t.kind == SqlType::VarBinary;
        const bool national = t.kind == SqlType::NChar || t.kind == SqlType::NVarChar;
        const bool plainText = t.kind == SqlType::Char || t.kind == SqlType::VarChar;
        return found(out, {"ruvir_substring(" + joinSql(a) + ")", Ty::Str, -1, false,
                           binary || national || plainText ? SqlType{binary     ? SqlType::VarBinary
                                                                     : national ? SqlType::NVarChar
                                                                                : SqlType::VarChar,
                                                                     0, 0, t.length}
                                                           : SqlType{}});
    }
    if (name == "left") {
        auto a = plainCallArgs(name, 2, 2);
        return found(out, {"ruvir_substring(" + a[0].sql + ", 1, " + a[1].sql + ")", Ty::Str});
    }
    if (name == "right") {
        auto a = plainCallArgs(name, 2, 2);
        return found(
            out, {"ruvir_right(" + a[0].sql + ", " + a[1].sql + ")", Ty::Str, -1, false, varyingOf(a[0])});
    }
    if (name == "upper" || name == "lower" || name == "ltrim" || name == "rtrim") {
        auto a = plainCallArgs(name, 1, 1);
        return found(out, {name + "(" + a[0].sql + ")", Ty::Str, -1, false, varyingOf(a[0])});
    }
    if (name == "replicate")
        return found(out, {"ruvir_replicate(" + joinSql(plainCallArgs(name, 2, 2)) + ")", Ty::Str});
    if (name == "replace")
        return found(out, {"replace(" + joinSql(plainCallArgs(name, 3, 3)) + ")", Ty::Str});
    if (name == "abs" || name == "round") {
        auto a = callArgs(name, 1, 3);
        if (a[0].type.isExact()) {
            const SqlType t = a[0].type;
            const std::string s = std::to_string(t.s());
            if (name == "abs") // the scaled integer's own absolute value, or for a wide one the negation
                return found(out, {t.p() <= 19 ? "abs(" + a[0].sql + ")"
                                               : "CASE WHEN ruvir_dcmp(" + a[0].sql + ", " + s +
                                                     ", 0, 0) < 0 THEN ruvir_dop('-', 0, 0, " + a[0].sql +
                                                     ", " + s + ", " + std::to_string(t.p()) + ", " + s +
                                                     ", 'd') ELSE " + a[0].sql + " END",
                                   Ty::Num, -1, false, t});
            // round(x, n [, f]): to n decimals (left of the point when n is negative), half away from zero
            // or cut when f is not 0, kept at the type's scale
            if (a.size() < 2)
                throw SqlError(174, 15, "The round function requires 2 to 3 arguments.");
            return found(out,
                         {"ruvir_dround(" + a[0].sql + ", " + s + ", " + std::to_string(t.p()) + ", " +
                              kindArg(t) + ", " + a[1].sql + ", " + (a.size() > 2 ? a[2].sql : "0") + ")",
                          Ty::Num, -1, false, t});
        }
        if (name == "round" && a.size() >= 2 && a[0].type.isInteger()) // an integer rounds as decimal(19,0)
            return found(out, {"ruvir_dround(" + a[0].sql + ", 0, 19, 'i', " + a[1].sql + ", " +
                                   (a.size() > 2 ? a[2].sql : "0") + ")",
                               Ty::Num, -1, a[0].isInt, a[0].type});
        if (name == "abs" && a[0].type.isInteger() && a[0].type.kind != SqlType::Bit)
            return found(out, {"ruvir_iabs(" + a[0].sql + ", '" + a[0].type.name() + "')", Ty::Num, -1,
                               a[0].isInt, a[0].type});
        if (name == "round" && a.size() < 2)
            throw SqlError(174, 15, "The round function requires 2 to 3 arguments.");
        if (name == "round")
            return found(out, {"ruvir_fround(" + joinSql(a) + ")", Ty::Num, -1, false, a[0].type});
        return found(out, {name + "(" + a[0].sql + (a.size() > 1 ? ", " + a[1].sql : "") + ")", Ty::Num, -1,
                           false, a[0].type});
    }
    return false;
}

// String and number functions: translated into SQLite's own where it has them.
bool Translator::textOrMathFunction(const std::string& name, Expr& out)
{
    const SqlType text = SqlType{SqlType::NVarChar, 0, 0, 4000};
    auto str = [&](std::string sql, SqlType type) { out = {std::move(sql), Ty::Str, -1, false, type}; };
    if (name == "concat") {
        auto a = plainCallArgs(name, 2, 254);
        std::string sql;
        for (const auto& e : a)
            sql += (sql.empty() ? "" : " || ") + ("ifnull(" + e.sql + ", '')");
        str("(" + sql + ")", text);
    } else if (name == "space") {
        auto a = plainCallArgs(name, 1, 1);
        str("ruvir_replicate(' ', " + a[0].sql + ")", SqlType{SqlType::VarChar, 0, 0, 8000});
    } else if (name == "reverse") {
        auto a = plainCallArgs(name, 1, 1);
        str("ruvir_reverse(" + a[0].sql + ")", a[0].type.isText() ? a[0].type : text);
    } else if (name == "stuff") {
        auto a = plainCallArgs(name, 4, 4);
        str("CASE WHEN " + a[1].sql + " < 1 OR " + a[1].sql + " > length(" + a[0].sql +
                ") THEN NULL ELSE substr(" + a[0].sql + ", 1, " + a[1].sql + " - 1) || ifnull(" + a[3].sql +
                ", '') || substr(" + a[0].sql + ", " + a[1].sql + " + " + a[2].sql + ") END",
            text);
    } else if (name == "charindex" || name == "patindex") {
        auto a = plainCallArgs(name, 2, name == "charindex" ? 3 : 2);
        if (name == "patindex")
            out = intExpr("ruvir_patindex(" + a[0].sql + ", " + a[1].sql + ")");
        else if (a.size() == 2)
            out = intExpr("instr(" + a[1].sql + ", " + a[0].sql + ")");
        else // from a start position: the match's position in the whole text
            out = intExpr("CASE WHEN instr(substr(" + a[1].sql + ", max(" + a[2].sql + ", 1)), " + a[0].sql +
                          ") > 0 THEN instr(substr(" + a[1].sql + ", max(" + a[2].sql + ", 1)), " + a[0].sql +
                          ") + max(" + a[2].sql + ", 1) - 1 ELSE 0 END");
    } else if (name == "format") {
        auto a = callArgs(name, 2, 3);
        const SqlType& t = a[0].type;
        const char* kind = t.kind == SqlType::Time ? "t"
                           : t.isDate()            ? "d"
                           : t.isInteger()         ? "i"
                           : t.isExact()           ? "n"
                           : t.isApprox()          ? "f"
                                                   : "?";
        str("ruvir_format(" + fullText(a[0]).sql + ", '" + kind + "', " + a[1].sql + ", " +
                (a.size() > 2 ? a[2].sql : std::string("NULL")) + ")",
            SqlType{SqlType::NVarChar, 0, 0, 4000});
    } else if (name == "str") {
        auto a = callArgs(name, 1, 3);
        a[0] = convertTo(a[0], SqlType::of(SqlType::Float));
        std::string sql;
        for (const auto& e : a)
            sql += (sql.empty() ? "" : ", ") + e.sql;
        str("ruvir_str(" + sql + ")", SqlType{SqlType::VarChar, 0, 0, 10});
    } else if (name == "char" || name == "nchar") {
        auto a = callArgs(name, 1, 1);
        str("char(" + convertTo(a[0], SqlType::of(SqlType::Int)).sql + ")",
            SqlType{name == "char" ? SqlType::Char : SqlType::NChar, 0, 0, 1});
    } else if (name == "ascii" || name == "unicode") {
        auto a = plainCallArgs(name, 1, 1);
        out = intExpr("unicode(" + a[0].sql + ")");
    } else if (name == "quotename") {
        // brackets, or the quote character given (' or "), its own kind doubled inside; null for another
        // character or a text past 128 characters
        auto a = plainCallArgs(name, 1, 2);
        const std::string q = a.size() > 1 ? a[1].sql : "']'";
        const std::string quotes = " WHEN char(39) THEN char(39) WHEN char(34) THEN char(34) END"; // ' and "
        const std::string open = "CASE " + q + " WHEN '[' THEN '[' WHEN ']' THEN '['" + quotes;
        const std::string close = "CASE " + q + " WHEN '[' THEN ']' WHEN ']' THEN ']'" + quotes;
        str("CASE WHEN length(" + a[0].sql + ") > 128 THEN NULL ELSE (" + open + ") || replace(" + a[0].sql +
                ", " + close + ", (" + close + ") || (" + close + ")) || (" + close + ") END",
            SqlType{SqlType::NVarChar, 0, 0, 258});
    } else if (name == "soundex") {
        auto a = plainCallArgs(name, 1, 1);
        str("ruvir_soundex(" + a[0].sql + ")", SqlType{SqlType::VarChar, 0, 0, 4});
    } else if (name == "difference") {
        auto a = plainCallArgs(name, 2, 2);
        out = intExpr("ruvir_soundex(" + a[0].sql + ", " + a[1].sql + ")");
    } else if (name == "parsename") {
        auto a = plainCallArgs(name, 2, 2);
        str("ruvir_parsename(" + a[0].sql + ", " + a[1].sql + ")", SqlType{SqlType::NVarChar, 0, 0, 128});
    } else if (name == "trim") {
        auto a = plainCallArgs(name, 1, 1);
        str("trim(" + a[0].sql + ", ' ')", a[0].type.isText() ? a[0].type : text);
    } else if (name == "isnumeric") {
        auto a = plainCallArgs(name, 1, 1);
        out = intExpr("ruvir_isnumeric(" + a[0].sql + ")");
    } else if (name == "newid") {
        callArgs(name, 0, 0);
        str("ruvir_newid()", SqlType::of(SqlType::UniqueIdentifier));
    } else if (name == "iif") {
        Expr c = orExpr();
        expectPunct(",");
        auto a = callArgs(name, 2, 2);
        const SqlType t = combinedType(a[0].type, a[1].type);
        for (auto& e : a)
            e = meetsCombined(e, t) ? convertTo(e, t) : e;
        out = {"CASE WHEN " + c.sql + " THEN " + a[0].sql + " ELSE " + a[1].sql + " END", a[0].ty, -1, false,
               t};
    } else if (name == "choose") {
        auto a = callArgs(name, 2, 255);
        SqlType t;
        for (size_t i = 1; i < a.size(); ++i)
            t = combinedType(t, a[i].type);
        std::string sql = "CASE " + convertTo(a[0], SqlType::of(SqlType::Int)).sql;
        for (size_t i = 1; i < a.size(); ++i)
            sql += " WHEN " + std::to_string(i) + " THEN " +
                   (meetsCombined(a[i], t) ? convertTo(a[i], t).sql : a[i].sql);
        out = {sql + " END", a[1].ty, -1, false, t};
    } else if (name == "ceiling" || name == "floor" || name == "sign") {
        auto a = callArgs(name, 1, 1);
        const Expr& x = a[0];
        if (x.type.isExact() && (x.type.p() <= 18 || x.type.kind != SqlType::Decimal)) {
            // on the scaled integer: whole units, kept at the type's scale (SQL Server: decimal(p,0))
            const std::string d = dec::format(static_cast<dec::Int>(dec::pow10(x.type.s())), 0);
            const std::string down =
                "((" + x.sql + ") - (((" + x.sql + ") % " + d + ") + " + d + ") % " + d + ")";
            const std::string up =
                "(-((-(" + x.sql + ")) - (((-(" + x.sql + ")) % " + d + ") + " + d + ") % " + d + "))";
            if (name == "sign") {
                out = {"((" + x.sql + " > 0) - (" + x.sql + " < 0)) * " + d, Ty::Num, -1, false, x.type};
            } else {
                SqlType t = x.type.kind == SqlType::Decimal ? SqlType::decimal(x.type.p(), 0) : x.type;
                const std::string whole = name == "floor" ? down : up;
                out = {t.kind == SqlType::Decimal ? "(" + whole + " / " + d + ")" : whole, Ty::Num, -1, false,
                       t};
            }
        } else {
            const Expr f = x.type.isExact() ? convertTo(x, SqlType::of(SqlType::Float)) : x;
            const std::string fn = name == "ceiling" ? "ceil" : name;
            if (name == "sign")
                out = {"((" + f.sql + " > 0) - (" + f.sql + " < 0))", Ty::Num, -1, x.type.isInteger(),
                       x.type};
            else if (x.type.isInteger())
                out = x;
            else
                out = {fn + "(" + f.sql + ")", Ty::Num, -1, false, SqlType::of(SqlType::Float)};
        }
    } else if (name == "pi") {
        callArgs(name, 0, 0);
        out = {"3.141592653589793", Ty::Num, -1, false, SqlType::of(SqlType::Float)};
    } else if (isMathFunction(name) || name == "power") {
        // computed as float; POWER, DEGREES and RADIANS give it in the type of their first argument: int for
        // the integers up to int, bigint, decimal(38, s), money, else float; past that type an overflow
        const bool two = name == "atn2" || name == "power";
        auto a = callArgs(name, two ? 2 : 1, two || name == "log" ? 2 : 1);
        const SqlType base = a[0].type;
        for (auto& e : a)
            e = convertTo(e, SqlType::of(SqlType::Float));
        const Expr f{name == "power" ? "ruvir_fchk(pow(" + joinSql(a) + "))"
                                     : "ruvir_" + name + "(" + joinSql(a) + ")",
                     Ty::Num, -1, false, SqlType::of(SqlType::Float)};
        if (name != "power" && name != "degrees" && name != "radians") {
            out = f;
        } else if (base.isInteger() && base.kind != SqlType::Bit) {
            const SqlType t = SqlType::of(base.kind == SqlType::BigInt ? SqlType::BigInt : SqlType::Int);
            out = {"ruvir_int(" + f.sql + ", '" + t.name() + "')", Ty::Num, -1, t.kind == SqlType::Int, t};
        } else if (base.isExact()) {
            out = convertTo(f, base.kind == SqlType::Decimal ? SqlType::decimal(38, base.s())
                               : base.kind == SqlType::Money ? base
                                                             : SqlType::of(SqlType::Money));
        } else {
            out = f;
        }
    } else {
        return false;
    }
    return true;
}

} // namespace sqlserver
