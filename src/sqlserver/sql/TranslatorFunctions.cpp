// Built-in functions, CAST and CONVERT, object_id.
#include "sqlserver/sql/Translator.h"

#include "sqlserver/sql/types/Decimal.h"

#include <algorithm>
#include <cstdlib>

namespace sqlserver {

Translator::Expr Translator::castTo(const Expr& value, const TypeSpec& type)
{
    const std::string& n = type.name;
    std::optional<SqlType> target = SqlType::fromName(n, type.args);
    if (target && type.args.empty() &&
        (target->kind == SqlType::Char || target->kind == SqlType::VarChar ||
         target->kind == SqlType::NChar || target->kind == SqlType::NVarChar))
        target->length = 30; // CAST and CONVERT without a length give 30 characters
    if (target && type.args.empty() &&
        (target->kind == SqlType::Binary || target->kind == SqlType::VarBinary))
        target->length = 30;
    const bool fromBinary = value.type.kind == SqlType::Binary || value.type.kind == SqlType::VarBinary;
    if (target && (target->kind == SqlType::Binary || target->kind == SqlType::VarBinary))
        return toBinary(value, *target, "0");
    if (fromBinary && target && (target->isText() || target->isInteger())) {
        // bytes as text (GBK for varchar, UTF-16 for nvarchar) or as an integer (its low-order bytes)
        const bool national = target->kind == SqlType::NChar || target->kind == SqlType::NVarChar ||
                              target->kind == SqlType::NText;
        const std::string to = target->isInteger() ? target->name() : national ? "n" : "v";
        Expr e{"ruvir_frombinary(" + value.sql + ", '" + to + "', 0)",
               target->isInteger() ? Ty::Num : Ty::Str, -1,
               target->isInteger() && target->kind != SqlType::BigInt, *target};
        if (target->isInteger())
            return e;
        e.type = SqlType{national ? SqlType::NVarChar : SqlType::VarChar, 0, 0, -1};
        return castTo(e, type);
    }
    if (target && target->isExact())
        return convertTo(value, *target);
    if (value.type.isExact()) {
        const std::string s = std::to_string(value.type.s());
        if (target && target->isInteger()) // decimal is truncated, money rounded
            return {"ruvir_dint(" + value.sql + ", " + s + ", '" + (n == "integer" ? std::string("int") : n) +
                        "', " + (value.type.kind == SqlType::Decimal ? "0" : "1") + ")",
                    Ty::Num, -1, n != "bigint", *target};
        if (target && target->isApprox())
            return {"ruvir_dfloat(" + value.sql + ", " + s + ")", Ty::Num, -1, false, *target};
        if (target && target->isText()) {
            std::string sql = plain(value).sql;
            if (!type.args.empty() && type.args[0] != "max")
                sql = "substr(" + sql + ", 1, " + type.args[0] + ")";
            if (target->kind == SqlType::Char || target->kind == SqlType::NChar)
                return convertTo({sql, Ty::Str}, *target);
            return {sql, Ty::Str, -1, false, *target};
        }
    }
    if (target && target->isApprox())
        return {"CAST(ruvir_num(" + value.sql + ") AS REAL)", Ty::Num, -1, false, *target};
    if (n == "varchar" || n == "char" || n == "nvarchar" || n == "nchar" || n == "text" || n == "ntext" ||
        n == "sysname") {
        std::string sql = "CAST(" + value.sql + " AS TEXT)";
        if (!type.args.empty() && type.args[0] != "max")
            sql = "substr(" + sql + ", 1, " + type.args[0] + ")";
        if (target && (target->kind == SqlType::Char || target->kind == SqlType::NChar))
            return convertTo({sql, Ty::Str}, *target);
        return {sql, Ty::Str, -1, false, target.value_or(SqlType{})};
    }
    if (n == "int" || n == "integer" || n == "bigint" || n == "smallint" || n == "tinyint" || n == "bit")
        return {"ruvir_int(" + value.sql + ", '" + (n == "integer" ? std::string("int") : n) + "')", Ty::Num,
                -1, n != "bigint", target.value_or(SqlType{})};
    if (n == "decimal" || n == "numeric" || n == "money" || n == "smallmoney" || n == "float" || n == "real")
        return {"ruvir_num(" + value.sql + ")", Ty::Num};
    if (target && target->isDate())
        return {"ruvir_datetime(" + value.sql + ", '" + target->name() + "')", Ty::Str, -1, false, *target};
    unsupported("conversion to " + type.written);
}

Translator::Expr Translator::toBinary(const Expr& v, const SqlType& target, const std::string& style)
{
    std::string from = "v";
    if (v.type.kind == SqlType::NChar || v.type.kind == SqlType::NVarChar || v.type.kind == SqlType::NText)
        from = "n";
    else if (v.type.isInteger())
        from = v.type.name();
    return {"ruvir_tobinary(" + v.sql + ", '" + from + "', " + std::to_string(std::max(target.length, 0)) +
                ", " + (target.kind == SqlType::Binary ? "1" : "0") + ", " + style + ")",
            Ty::Unknown, -1, false, target};
}

Translator::Expr Translator::convertStyled(const Expr& v, const TypeSpec& type, const std::string& style)
{
    std::optional<SqlType> target = SqlType::fromName(type.name, type.args);
    const bool fromBinary = v.type.kind == SqlType::Binary || v.type.kind == SqlType::VarBinary;
    if (!style.empty() && target && (target->kind == SqlType::Binary || target->kind == SqlType::VarBinary)) {
        // text of hexadecimal digits, with "0x" (style 1) or without (2), to bytes
        if (type.args.empty())
            target->length = 30;
        return toBinary(v, *target, style);
    }
    if (!style.empty() && target && target->isText() && fromBinary) {
        Expr text{"ruvir_frombinary(" + v.sql + ", 'v', " + style + ")", Ty::Str, -1, false,
                  SqlType{SqlType::VarChar, 0, 0, -1}};
        return castTo(text, type);
    }
    if (!style.empty() && target && target->isText() &&
        (v.type.kind == SqlType::Money || v.type.kind == SqlType::SmallMoney)) {
        // money's styles: 0 two decimals, 1 with thousands separators, 2 four decimals
        Expr text{"ruvir_dtext(" + v.sql + ", " + std::to_string(v.type.s()) + ", " + style + ")", Ty::Str,
                  -1, false, SqlType{SqlType::VarChar, 0, 0, 30}};
        return castTo(text, type);
    }
    if (!style.empty() && target && target->isText() && !v.type.isExact() && !v.type.isNumber()) {
        // a date in the style's form; other values are converted as CAST converts them
        Expr text{"ruvir_datestyle(" + v.sql + ", " + style + ")", Ty::Str, -1, false, v.type};
        return castTo(text, type);
    }
    if (!style.empty() && target && target->isDate() && target->kind != SqlType::Time)
        return {"ruvir_datefrom(" + v.sql + ", " + style + ", '" + target->name() + "')", Ty::Str, -1, false,
                *target};
    return castTo(v, type);
}

std::string Translator::objectIdOf(const Expr& arg)
{
    // object_id('name'), object_id('db..name') or object_id('dbo.name'): known at translation when literal.
    std::string db = m_ctx.currentDb;
    std::string name;
    const Token& lit = m_toks[m_pos - 2];
    if (lit.kind == TokKind::String && m_toks[m_pos - 3].isPunct("(")) {
        std::vector<Token> toks;
        std::optional<SqlError> err;
        if (!tokenize(lit.text, toks, err))
            return "NULL";
        std::vector<std::string> parts{""};
        for (const Token& t : toks) {
            if (t.kind == TokKind::End)
                break;
            if (t.isPunct("."))
                parts.emplace_back();
            else
                parts.back() += (parts.back().empty() ? "" : " ") + t.text; // 'dbo.Order Details'
        }
        name = quoteString(parts.back());
        if (parts.size() >= 3 && !parts[parts.size() - 3].empty())
            db = parts[parts.size() - 3];
        if (!parts.back().empty() && parts.back()[0] == '#')
            db = kTempSchema; // tempdb..#name
    } else {
        // 'schema.name' or '[schema].[name]' computed: the name is what follows the last dot.
        const std::string& x = arg.sql;
        name = "trim(replace(" + x + ", rtrim(" + x + ", replace(" + x + ", '.', '')), ''), '[]')";
    }
    useDatabase(db);
    return "(SELECT ruvir_objid(name) FROM " + schemaObjects(quoteName(db)) + " WHERE name = " + name +
           " COLLATE NOCASE)";
}

Translator::Expr Translator::functionCall(const std::string& name)
{
    auto args = [&](size_t min, size_t max) {
        std::vector<Expr> a;
        if (!peek().isPunct(")")) {
            do
                a.push_back(orExpr());
            while (acceptPunct(","));
        }
        expectPunct(")");
        if (a.size() < min || a.size() > max)
            throw SqlError(errors::kWrongArgumentCount,
                           "The " + name + " function requires " + std::to_string(min) + " argument(s).");
        return a;
    };
    // Functions of texts and dates take an exact number as its text.
    auto plainArgs = [&](size_t min, size_t max) {
        std::vector<Expr> a = args(min, max);
        for (auto& e : a)
            e = plain(e);
        return a;
    };
    auto join = [](const std::vector<Expr>& a) {
        std::string s;
        for (const auto& e : a)
            s += (s.empty() ? "" : ", ") + e.sql;
        return s;
    };
    if (name == "row_number" || name == "rank" || name == "dense_rank" || name == "ntile") {
        // Ranking functions: OVER ([PARTITION BY expr, ...] ORDER BY ...), as SQLite has them.
        const std::vector<Expr> a = name == "ntile" ? args(1, 1) : args(0, 0);
        expect("over");
        expectPunct("(");
        std::string over;
        if (accept("partition")) {
            expect("by");
            over = "PARTITION BY ";
            do
                over += (over.size() > 13 ? ", " : "") + orExpr().sql;
            while (acceptPunct(","));
        }
        if (!peek().is("order"))
            throw SqlError(4112, 15, "The function '" + name + "' must have an OVER clause with ORDER BY.");
        over += orderBy();
        expectPunct(")");
        return {name + "(" + join(a) + ") OVER (" + over + ")", Ty::Num, -1, false,
                SqlType::of(SqlType::BigInt)};
    }
    if (name == "scope_identity") {
        expectPunct(")");
        m_readsSessionState = true;
        return {m_ctx.scopeIdentity ? std::to_string(*m_ctx.scopeIdentity) : "NULL", Ty::Num};
    }
    if (name == "ident_current" || name == "ident_seed" || name == "ident_incr") {
        // of a table named by a literal: 'name', 'dbo.name' or 'db.dbo.name'
        const Token& lit = next();
        if (lit.kind != TokKind::String)
            unsupported(name + " of an expression");
        expectPunct(")");
        std::vector<Token> toks;
        std::optional<SqlError> err;
        std::vector<std::string> parts;
        if (tokenize(lit.text, toks, err))
            for (const Token& t : toks)
                if (t.kind == TokKind::Ident || t.kind == TokKind::QuotedName)
                    parts.push_back(t.text);
        if (parts.empty())
            return {"NULL", Ty::Num};
        const std::string db = parts.size() > 2 ? parts[0] : m_ctx.currentDb;
        useDatabase(db);
        const std::string column = name == "ident_current" ? "coalesce(current, seed)"
                                   : name == "ident_seed"  ? "seed"
                                                           : "increment";
        return {"(SELECT " + column + " FROM " + quoteName(db) +
                    ".\"__ruvir_identity\" WHERE table_name = " + quoteString(parts.back()) + ")",
                Ty::Num};
    }
    if (name == "count" || name == "max" || name == "min" || name == "sum" || name == "avg") {
        // With OVER (windowFunction set m_over) the aggregate is a window function; its argument is not.
        const std::string over = m_over.empty() ? std::string() : " " + m_over;
        m_over.clear();
        if (over.empty())
            ++m_aggregates; // a windowed aggregate gives a value per row, not one row
        if (name == "count" && acceptPunct("*")) {
            expectPunct(")");
            return intExpr("count(*)" + over);
        }
        struct InAggregate
        {
            int& n;
            ~InAggregate() { --n; }
        } inAggregate{++m_aggregateArgs};
        const bool distinct = accept("distinct");
        if (!distinct)
            accept("all");
        if (distinct && !over.empty())
            throw SqlError(10759, 15, "Use of DISTINCT is not allowed with the OVER clause.");
        Expr e = orExpr();
        expectPunct(")");
        if (e.type.isExact() && (name == "sum" || name == "avg")) {
            m_over = over;
            Expr r = typedAggregate(name, e, distinct);
            m_over.clear();
            return r;
        }
        SqlType type = name == "count"                  ? SqlType::of(SqlType::Int)
                       : name == "sum" || name == "avg" ? sumType(e.type)
                                                        : e.type;
        return {name + "(" + (distinct ? "DISTINCT " : "") + e.sql + ")" + over,
                name == "count" ? Ty::Num : e.ty, -1,
                name == "count" || ((name == "max" || name == "min") && e.isInt), type};
    }
    if (name == "grouping")
        return groupingFunction();
    if (name == "string_agg") {
        // The values joined by the separator; nulls are left out, as group_concat leaves them.
        const Expr e = plain(orExpr());
        expectPunct(",");
        const Expr separator = orExpr();
        expectPunct(")");
        if (peek().is("within"))
            unsupported("STRING_AGG ... WITHIN GROUP");
        const bool national = e.type.kind == SqlType::NVarChar || e.type.kind == SqlType::NChar;
        return {"group_concat(" + e.sql + ", " + separator.sql + ")", Ty::Str, -1, false,
                SqlType{national ? SqlType::NVarChar : SqlType::VarChar, 0, 0, national ? 4000 : 8000}};
    }
    if (name == "cast") {
        Expr v = orExpr();
        expect("as");
        TypeSpec type = typeSpec();
        expectPunct(")");
        return castTo(v, type);
    }
    if (name == "convert") {
        TypeSpec type = typeSpec();
        expectPunct(",");
        Expr v = orExpr();
        std::string style;
        if (acceptPunct(","))
            style = plain(orExpr()).sql;
        expectPunct(")");
        return convertStyled(v, type, style);
    }
    if (name == "try_cast" || name == "try_convert") {
        // The conversion CAST or CONVERT makes, run by ruvir_try on the value (?1) and the style (?2):
        // null where it fails.
        Expr v;
        TypeSpec type;
        std::string style;
        if (name == "try_cast") {
            v = orExpr();
            expect("as");
            type = typeSpec();
        } else {
            type = typeSpec();
            expectPunct(",");
            v = orExpr();
            if (acceptPunct(","))
                style = plain(orExpr()).sql;
        }
        expectPunct(")");
        const Expr value{"?1", v.ty, -1, v.isInt, v.type};
        const Expr converted = convertStyled(value, type, style.empty() ? std::string() : "?2");
        return {"ruvir_try(" + quoteString("SELECT " + converted.sql) + ", " + v.sql +
                    (style.empty() ? "" : ", " + style) + ")",
                converted.ty, -1, converted.isInt, converted.type};
    }
    if (name == "getdate" || name == "current_timestamp") {
        args(0, 0);
        return {"ruvir_getdate()", Ty::Str, -1, false, SqlType::of(SqlType::DateTime)};
    }
    if (name == "getutcdate") {
        args(0, 0);
        return {"ruvir_getutcdate()", Ty::Str, -1, false, SqlType::of(SqlType::DateTime)};
    }
    if (name == "sysdatetime" || name == "sysdatetimeoffset" || name == "sysutcdatetime") {
        args(0, 0);
        const SqlType type =
            *SqlType::fromName(name == "sysdatetimeoffset" ? "datetimeoffset" : "datetime2", {});
        return {std::string(name == "sysutcdatetime" ? "ruvir_getutcdate('" : "ruvir_sysdatetime('") +
                    type.name() + "')",
                Ty::Str, -1, false, type};
    }
    if (name == "todatetimeoffset" || name == "switchoffset") {
        auto a = args(2, 2);
        SqlType type = *SqlType::fromName("datetimeoffset", {});
        if (a[0].type.hasFraction())
            type.scale = a[0].type.scale;
        else if (a[0].type.kind == SqlType::DateTime || a[0].type.kind == SqlType::SmallDateTime)
            type.scale = 3;
        return {"ruvir_todto(" + a[0].sql + ", " + a[1].sql + ", " +
                    (name == "switchoffset" ? quoteString(type.name()) : std::string("NULL")) + ")",
                Ty::Str, -1, false, type};
    }
    if (name == "dateadd" || name == "datediff" || name == "datepart" || name == "datename") {
        const std::string part = quoteString(toLower(next().text));
        expectPunct(",");
        auto a = args(1, 2);
        for (auto& x : a)
            if (x.type.isExact())
                x = convertTo(x,
                              SqlType::of(x.type.kind == SqlType::Decimal ? SqlType::Int : SqlType::Float));
        if (name == "dateadd" && a.size() == 2) {
            const SqlType type = a[1].type.isDate() ? a[1].type : SqlType::of(SqlType::DateTime);
            return {"ruvir_dateadd(" + part + ", " + join(a) + ", '" + type.name() + "')", Ty::Str, -1, false,
                    type};
        }
        if (name == "datediff" && a.size() == 2)
            return intExpr("ruvir_datediff(" + part + ", " + join(a) + ")");
        if (name == "datepart" && a.size() == 1)
            return intExpr("ruvir_datepart(" + part + ", " + join(a) + ")");
        if (name == "datename" && a.size() == 1)
            return {"ruvir_datename(" + part + ", " + join(a) + ")", Ty::Str, -1, false,
                    SqlType{SqlType::NVarChar, 0, 0, 30}};
        throw SqlError(174, 15,
                       "The " + name + " function requires " +
                           (name == "datepart" || name == "datename" ? "2" : "3") + " argument(s).");
    }
    if (name == "eomonth") {
        auto a = args(1, 2);
        return {"ruvir_eomonth(" + join(a) + ")", Ty::Str, -1, false, SqlType::of(SqlType::Date)};
    }
    if (name == "datefromparts")
        return {"ruvir_datefromparts(" + join(args(3, 3)) + ")", Ty::Str, -1, false,
                SqlType::of(SqlType::Date)};
    if (name == "isdate")
        return intExpr("ruvir_isdate(" + join(plainArgs(1, 1)) + ")");
    if (name == "isnull") {
        auto a = args(2, 2);
        // The type of the first argument; the second is converted to it.
        const SqlType type = a[0].type.known() ? a[0].type : a[1].type;
        if (type.isExact())
            for (auto& x : a)
                x = convertTo(x, type);
        return {"ifnull(" + join(a) + ")", a[0].ty == Ty::Unknown ? a[1].ty : a[0].ty, -1, a[0].isInt, type};
    }
    if (name == "coalesce") {
        auto a = args(1, 64);
        SqlType type;
        for (const auto& x : a)
            type = combinedType(type, x.type);
        if (type.isExact())
            for (auto& x : a)
                x = convertTo(x, type);
        return {"coalesce(" + join(a) + (a.size() == 1 ? ", NULL" : "") + ")", a[0].ty, -1, false, type};
    }
    if (name == "nullif")
        return {"nullif(" + join(args(2, 2)) + ")", Ty::Unknown};
    if (name == "len")
        return intExpr("ruvir_len(" + join(plainArgs(1, 1)) + ")");
    if (name == "datalength") {
        // The bytes SQL Server stores: GBK bytes for varchar, two per UTF-16 unit for nvarchar, the size
        // of the type for fixed-size ones.
        const Expr a = args(1, 1)[0];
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
            return intExpr("(CASE WHEN " + a.sql + " IS NULL THEN NULL ELSE " + std::to_string(size) +
                           " END)");
        const bool national =
            t.kind == SqlType::NChar || t.kind == SqlType::NVarChar || t.kind == SqlType::NText;
        return intExpr("ruvir_datalength(" + plain(a).sql + ", " + (national ? "1" : "0") + ")");
    }
    if (name == "substring")
        return {"substr(" + join(plainArgs(3, 3)) + ")", Ty::Str};
    if (name == "left") {
        auto a = plainArgs(2, 2);
        return {"substr(" + a[0].sql + ", 1, " + a[1].sql + ")", Ty::Str};
    }
    if (name == "right") {
        auto a = plainArgs(2, 2);
        return {"ruvir_right(" + a[0].sql + ", " + a[1].sql + ")", Ty::Str};
    }
    if (name == "upper" || name == "lower" || name == "ltrim" || name == "rtrim")
        return {name + "(" + join(plainArgs(1, 1)) + ")", Ty::Str};
    if (name == "replicate")
        return {"ruvir_replicate(" + join(plainArgs(2, 2)) + ")", Ty::Str};
    if (name == "replace")
        return {"replace(" + join(plainArgs(3, 3)) + ")", Ty::Str};
    if (name == "abs" || name == "round") {
        auto a = args(1, 3);
        if (a[0].type.isExact()) {
            const SqlType t = a[0].type;
            const std::string s = std::to_string(t.s());
            if (name == "abs") // the scaled integer's own absolute value, or for a wide one the negation
                return {t.p() <= 19
                            ? "abs(" + a[0].sql + ")"
                            : "CASE WHEN ruvir_dcmp(" + a[0].sql + ", " + s +
                                  ", 0, 0) < 0 THEN ruvir_dop('-', 0, 0, " + a[0].sql + ", " + s + ", " +
                                  std::to_string(t.p()) + ", " + s + ", 'd') ELSE " + a[0].sql + " END",
                        Ty::Num, -1, false, t};
            // round(x, n): to n decimals (half away from zero), kept at the type's scale
            if (a.size() < 2)
                throw SqlError(174, 15, "The round function requires 2 to 3 arguments.");
            const Token& places = m_toks[m_pos - 2];
            if (places.kind == TokKind::Number && a.size() == 2 && m_toks[m_pos - 3].isPunct(",")) {
                const int n = std::min(std::atoi(places.text.c_str()), t.s());
                return {"ruvir_dconv(ruvir_dconv(" + a[0].sql + ", " + s + ", 38, " + std::to_string(n) +
                            ", 'd'), " + std::to_string(n) + ", " + std::to_string(t.p()) + ", " + s + ", " +
                            kindArg(t) + ")",
                        Ty::Num, -1, false, t};
            }
        }
        if (name == "round" && a.size() < 2)
            throw SqlError(174, 15, "The round function requires 2 to 3 arguments.");
        return {name + "(" + a[0].sql + (a.size() > 1 ? ", " + a[1].sql : "") + ")", Ty::Num, -1, false,
                a[0].type};
    }
    if (name == "datepart" || name == "datename") {
        const std::string part = toLower(nameToken());
        expectPunct(",");
        const std::string d = orExpr().sql;
        expectPunct(")");
        auto is = [&part](std::initializer_list<const char*> names) {
            for (const char* n : names)
                if (part == n)
                    return true;
            return false;
        };
        auto field = [&d](const char* f) {
            return "CAST(strftime('" + std::string(f) + "', " + d + ") AS INTEGER)";
        };
        std::string number;
        if (is({"year", "yy", "yyyy"}))
            number = field("%Y");
        else if (is({"quarter", "qq", "q"}))
            number = "((" + field("%m") + " + 2) / 3)";
        else if (is({"month", "mm", "m"}))
            number = field("%m");
        else if (is({"dayofyear", "dy", "y"}))
            number = field("%j");
        else if (is({"day", "dd", "d"}))
            number = field("%d");
        else if (is({"week", "wk", "ww"}))
            number = "((" + field("%j") + " + CAST(strftime('%w', date(" + d +
                     ", 'start of year')) AS INTEGER) - 1) / 7 + 1)";
        else if (is({"weekday", "dw", "w"}))
            number = "(" + field("%w") + " + 1)";
        else if (is({"hour", "hh"}))
            number = field("%H");
        else if (is({"minute", "mi", "n"}))
            number = field("%M");
        else if (is({"second", "ss", "s"}))
            number = field("%S");
        else if (is({"millisecond", "ms"}))
            number = "CAST(substr(strftime('%f', " + d + "), 4) AS INTEGER)";
        else
            throw SqlError(155, 15, "'" + part + "' is not a recognized " + name + " option.");
        if (name == "datepart")
            return intExpr(number);
        static const char* const months[] = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
        static const char* const days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
        std::string names;
        if (is({"month", "mm", "m"}))
            for (int i = 0; i < 12; ++i)
                names += " WHEN " + std::to_string(i + 1) + " THEN '" + months[i] + "'";
        else if (is({"weekday", "dw", "w"}))
            for (int i = 0; i < 7; ++i)
                names += " WHEN " + std::to_string(i + 1) + " THEN '" + days[i] + "'";
        return {names.empty() ? "CAST(" + number + " AS TEXT)" : "(CASE " + number + names + " END)",
                Ty::Str};
    }
    if (name == "year" || name == "month" || name == "day") {
        const char* f = name == "year" ? "%Y" : name == "month" ? "%m" : "%d";
        return intExpr("CAST(strftime('" + std::string(f) + "', " + join(plainArgs(1, 1)) + ") AS INTEGER)");
    }
    if (name == "object_id") {
        auto a = args(1, 2);
        return {objectIdOf(a[0]), Ty::Num};
    }
    if (Expr e; textOrMathFunction(name, e))
        return e;
    return metadataFunction(name);
}

} // namespace sqlserver

namespace sqlserver {

// String and number functions: translated into SQLite's own where it has them.
bool Translator::textOrMathFunction(const std::string& name, Expr& out)
{
    auto args = [&](size_t min, size_t max) {
        std::vector<Expr> a;
        if (!peek().isPunct(")")) {
            do
                a.push_back(orExpr());
            while (acceptPunct(","));
        }
        expectPunct(")");
        if (a.size() < min || a.size() > max)
            throw SqlError(174, 15,
                           "The " + name + " function requires " + std::to_string(min) + " argument(s).");
        return a;
    };
    auto plainArgs = [&](size_t min, size_t max) {
        std::vector<Expr> a = args(min, max);
        for (auto& e : a)
            e = plain(e);
        return a;
    };
    const SqlType text = SqlType{SqlType::NVarChar, 0, 0, 4000};
    auto str = [&](std::string sql, SqlType type) { out = {std::move(sql), Ty::Str, -1, false, type}; };
    if (name == "concat") {
        auto a = plainArgs(2, 254);
        std::string sql;
        for (const auto& e : a)
            sql += (sql.empty() ? "" : " || ") + ("ifnull(" + e.sql + ", '')");
        str("(" + sql + ")", text);
    } else if (name == "space") {
        auto a = plainArgs(1, 1);
        str("ruvir_replicate(' ', " + a[0].sql + ")", SqlType{SqlType::VarChar, 0, 0, 8000});
    } else if (name == "reverse") {
        auto a = plainArgs(1, 1);
        str("ruvir_reverse(" + a[0].sql + ")", a[0].type.isText() ? a[0].type : text);
    } else if (name == "stuff") {
        auto a = plainArgs(4, 4);
        str("CASE WHEN " + a[1].sql + " < 1 OR " + a[1].sql + " > length(" + a[0].sql +
                ") THEN NULL ELSE substr(" + a[0].sql + ", 1, " + a[1].sql + " - 1) || ifnull(" + a[3].sql +
                ", '') || substr(" + a[0].sql + ", " + a[1].sql + " + " + a[2].sql + ") END",
            text);
    } else if (name == "charindex" || name == "patindex") {
        auto a = plainArgs(2, name == "charindex" ? 3 : 2);
        if (name == "patindex")
            out = intExpr("ruvir_patindex(" + a[0].sql + ", " + a[1].sql + ")");
        else if (a.size() == 2)
            out = intExpr("instr(" + a[1].sql + ", " + a[0].sql + ")");
        else // from a start position: the match's position in the whole text
            out = intExpr("CASE WHEN instr(substr(" + a[1].sql + ", max(" + a[2].sql + ", 1)), " + a[0].sql +
                          ") > 0 THEN instr(substr(" + a[1].sql + ", max(" + a[2].sql + ", 1)), " + a[0].sql +
                          ") + max(" + a[2].sql + ", 1) - 1 ELSE 0 END");
    } else if (name == "format") {
        auto a = args(2, 3);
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
        auto a = args(1, 3);
        a[0] = convertTo(a[0], SqlType::of(SqlType::Float));
        std::string sql;
        for (const auto& e : a)
            sql += (sql.empty() ? "" : ", ") + e.sql;
        str("ruvir_str(" + sql + ")", SqlType{SqlType::VarChar, 0, 0, 10});
    } else if (name == "char" || name == "nchar") {
        auto a = args(1, 1);
        str("char(" + convertTo(a[0], SqlType::of(SqlType::Int)).sql + ")",
            SqlType{name == "char" ? SqlType::Char : SqlType::NChar, 0, 0, 1});
    } else if (name == "ascii" || name == "unicode") {
        auto a = plainArgs(1, 1);
        out = intExpr("unicode(" + a[0].sql + ")");
    } else if (name == "quotename") {
        auto a = plainArgs(1, 1);
        str("'[' || replace(" + a[0].sql + ", ']', ']]') || ']'", SqlType{SqlType::NVarChar, 0, 0, 258});
    } else if (name == "trim") {
        auto a = plainArgs(1, 1);
        str("trim(" + a[0].sql + ", ' ')", a[0].type.isText() ? a[0].type : text);
    } else if (name == "isnumeric") {
        auto a = plainArgs(1, 1);
        out = intExpr("ruvir_isnumeric(" + a[0].sql + ")");
    } else if (name == "newid") {
        args(0, 0);
        str("ruvir_newid()", SqlType::of(SqlType::UniqueIdentifier));
    } else if (name == "iif") {
        Expr c = orExpr();
        expectPunct(",");
        auto a = args(2, 2);
        const SqlType t = combinedType(a[0].type, a[1].type);
        for (auto& e : a)
            e = t.isExact() ? convertTo(e, t) : e;
        out = {"CASE WHEN " + c.sql + " THEN " + a[0].sql + " ELSE " + a[1].sql + " END", a[0].ty, -1, false,
               t};
    } else if (name == "choose") {
        auto a = args(2, 255);
        SqlType t;
        for (size_t i = 1; i < a.size(); ++i)
            t = combinedType(t, a[i].type);
        std::string sql = "CASE " + convertTo(a[0], SqlType::of(SqlType::Int)).sql;
        for (size_t i = 1; i < a.size(); ++i)
            sql +=
                " WHEN " + std::to_string(i) + " THEN " + (t.isExact() ? convertTo(a[i], t).sql : a[i].sql);
        out = {sql + " END", a[1].ty, -1, false, t};
    } else if (name == "ceiling" || name == "floor" || name == "sign") {
        auto a = args(1, 1);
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
    } else if (name == "power") {
        auto a = args(2, 2);
        for (auto& e : a)
            e = convertTo(e, SqlType::of(SqlType::Float));
        out = {"pow(" + a[0].sql + ", " + a[1].sql + ")", Ty::Num, -1, false, SqlType::of(SqlType::Float)};
    } else {
        return false;
    }
    return true;
}

} // namespace sqlserver
