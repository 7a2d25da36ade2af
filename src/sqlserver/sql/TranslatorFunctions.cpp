// Built-in functions, CAST and CONVERT, object_id.
#include "sqlserver/sql/Translator.h"

#include "sqlserver/sql/types/Decimal.h"

#include <algorithm>
#include <cstdlib>

namespace sqlserver {

// Builds the SQL for CAST by testing the resolved target type against a fixed order of cases, with
// the first match winning: uniqueidentifier, then binary targets, then binary sources, then exact
// targets, then exact sources, then approximate targets, then character, integer and decimal
// names, then dates. Some branches retype the value and call castTo again so that a later branch
// can finish the conversion. Each result carries its SQL, its Ty, an integer flag and the SqlType
// of the target.
Translator::Expr Translator::castTo(const Expr& value, const TypeSpec& type)
{
    const std::string& n = type.name;
    // An empty optional means the name did not resolve. The branches that test n itself still run
    // in that case and fall back to a default SqlType, and any other name ends at unsupported.
    std::optional<SqlType> target = SqlType::fromName(n, type.args);
    if (target && type.args.empty() &&
        (target->kind == SqlType::Char || target->kind == SqlType::VarChar ||
         target->kind == SqlType::NChar || target->kind == SqlType::NVarChar))
        target->length = 30; // CAST and CONVERT without a length give 30 characters
    // Binary and varbinary with no length also default to 30, the same as the character types
    // above.
    if (target && type.args.empty() &&
        (target->kind == SqlType::Binary || target->kind == SqlType::VarBinary))
        target->length = 30;
    const bool fromBinary = value.type.kind == SqlType::Binary || value.type.kind == SqlType::VarBinary;
    // Every source type goes through ruvir_guid for a uniqueidentifier target, whether it is text,
    // bytes or anything else.
    if (target && target->kind == SqlType::UniqueIdentifier)
        return {"ruvir_guid(" + value.sql + ")", Ty::Str, -1, false, *target};
    // This is tested before the binary-source branch, so binary to binary is handled by toBinary.
    // It passes style "0", the same style CONVERT uses when no style is given.
    if (target && (target->kind == SqlType::Binary || target->kind == SqlType::VarBinary))
        return toBinary(value, *target, "0");
    if (fromBinary && target && (target->isText() || target->isInteger())) {
        // bytes as text (GBK for varchar, UTF-16 for nvarchar) or as an integer (its low-order bytes)
        const bool national = target->kind == SqlType::NChar || target->kind == SqlType::NVarChar ||
                              target->kind == SqlType::NText;
        // An integer target passes its own type name. A text target passes "n" for national types
        // and "v" for the others.
        const std::string to = target->isInteger() ? target->name() : national ? "n" : "v";
        // The integer flag is set only for integer targets other than bigint, which matches the
        // integer-name branch further down.
        Expr e{"ruvir_frombinary(" + value.sql + ", '" + to + "', 0)",
               target->isInteger() ? Ty::Num : Ty::Str, -1,
               target->isInteger() && target->kind != SqlType::BigInt, *target};
        if (target->isInteger())
            return e;
        // The decoded text is retyped as varchar or nvarchar with length -1 and cast again. The
        // value is no longer binary, so the second pass cannot come back here. It reaches the
        // character-name branch, which fits the text to the target's length. For example,
        // varbinary to varchar(30) ends in ruvir_fit.
        e.type = SqlType{national ? SqlType::NVarChar : SqlType::VarChar, 0, 0, -1};
        return castTo(e, type);
    }
    // Exact targets are handled entirely by convertTo. As a result, the exact-source cases below
    // only see targets that are not exact.
    if (target && target->isExact())
        return convertTo(value, *target);
    if (value.type.isExact()) {
        // The source type's s() value is passed to the ruvir helpers as a number literal.
        const std::string s = std::to_string(value.type.s());
        if (target && target->isInteger()) // decimal is truncated, money rounded
            return {"ruvir_dint(" + value.sql + ", " + s + ", '" + (n == "integer" ? std::string("int") : n) +
                        "', " + (value.type.kind == SqlType::Decimal ? "0" : "1") + ")",
                    Ty::Num, -1, n != "bigint", *target};
        if (target && target->isApprox())
            return {"ruvir_dfloat(" + value.sql + ", " + s + ")", Ty::Num, -1, false, *target};
        if (target && target->isDate()) // days after 1900-01-01, read as a float
            return castTo({"ruvir_dfloat(" + value.sql + ", " + s + ")", Ty::Num, -1, false,
                           SqlType::of(SqlType::Float)},
                          type);
        if (target && target->isText()) {
            // numberText is applied to the plain form of the value. A fixed-length char or nchar
            // target then passes through convertTo as well, which pads the text.
            const std::string sql = numberText(plain(value).sql, value.type, *target);
            if (target->kind == SqlType::Char || target->kind == SqlType::NChar)
                return convertTo({sql, Ty::Str}, *target);
            return {sql, Ty::Str, -1, false, *target};
        }
    }
    // This is reached only for sources that are not exact, because exact sources with approximate
    // targets returned above. The target's name tells ruvir_float whether the result is float or
    // real.
    if (target && target->isApprox())
        return {"ruvir_float(" + value.sql + ", '" + target->name() + "')", Ty::Num, -1, false, *target};
    if (n == "varchar" || n == "char" || n == "nvarchar" || n == "nchar" || n == "text" || n == "ntext" ||
        n == "sysname") {
        std::string sql = "CAST(" + value.sql + " AS TEXT)";
        // datetime and smalldatetime without a style are style 0's text ('Mar  5 2024  2:07PM')
        if (value.type.kind == SqlType::DateTime || value.type.kind == SqlType::SmallDateTime)
            sql = "ruvir_datestyle(" + value.sql + ", 0)";
        // Integer and float sources go through numberText, so text that does not fit becomes '*'
        // or an overflow instead of being cut. For example, CAST(12345 AS varchar(3)) gives
        // ruvir_numfit(CAST(x AS TEXT), 3, 'i', 'varchar'). Any other source with a positive
        // length is cut by fittedText, unless the target is text or ntext.
        if (target && (value.type.isInteger() || value.type.isApprox()))
            sql = numberText(value.type.isApprox() ? "ruvir_ftext(" + value.sql + ", 0)" : sql, value.type,
                             *target);
        else if (target && target->length > 0 && target->kind != SqlType::Text &&
                 target->kind != SqlType::NText)
            return {fittedText(sql, *target), Ty::Str, -1, false, *target};
        // char and nchar still need padding to their length, and convertTo does this on the
        // numeric text.
        if (target && (target->kind == SqlType::Char || target->kind == SqlType::NChar))
            return convertTo({sql, Ty::Str}, *target);
        // When the name did not resolve, a default SqlType stands in for the target.
        return {sql, Ty::Str, -1, false, target.value_or(SqlType{})};
    }
    if (n == "int" || n == "integer" || n == "bigint" || n == "smallint" || n == "tinyint" || n == "bit")
        return {"ruvir_int(" + value.sql + ", '" + (n == "integer" ? std::string("int") : n) + "')", Ty::Num,
                -1, n != "bigint", target.value_or(SqlType{})};
    // Exact targets returned at the convertTo branch and approximate ones at the ruvir_float
    // branch. Reaching this line therefore means the name resolved to neither, and the result
    // carries no SqlType.
    if (n == "decimal" || n == "numeric" || n == "money" || n == "smallmoney" || n == "float" || n == "real")
        return {"ruvir_num(" + value.sql + ")", Ty::Num};
    if (target && target->isDate()) {
        // a text, or a string constant, read as SQL Server reads texts
        const bool text = isTextValue(value);
        const bool dateTime = target->kind == SqlType::DateTime || target->kind == SqlType::SmallDateTime;
        // The extra argument 1 is added only when the source is text and the target is datetime or
        // smalldatetime.
        return {"ruvir_datetime(" + value.sql + ", '" + target->name() + "'" +
                    (text && dateTime ? ", 1)" : ")"),
                Ty::Str, -1, false, *target};
    }
    // Every type name that no branch above handled ends here, and the message uses the type as it
    // was written.
    unsupported("conversion to " + type.written);
}

std::string Translator::numberText(const std::string& text, const SqlType& from, const SqlType& to)
{
    // A number's text that does not fit the character type is '*' or an overflow, never cut.
    if (to.length <= 0 || to.kind == SqlType::Text || to.kind == SqlType::NText)
        return text;
    // The kind letter is 'i' for integer sources, 'd' for Decimal and 'x' for everything else,
    // such as money or float.
    const char* kind = from.isInteger() ? "i" : from.kind == SqlType::Decimal ? "d" : "x";
    const std::string name = to.name();
    // The type name is cut at its first '(' so the helper only gets the base name. For example,
    // "varchar(5)" would be passed as "varchar".
    return "ruvir_numfit(" + text + ", " + std::to_string(to.length) + ", '" + kind + "', '" +
           name.substr(0, name.find('(')) + "')";
}

std::string Translator::fittedText(const std::string& text, const SqlType& to)
{
    const bool national = to.kind == SqlType::NChar || to.kind == SqlType::NVarChar;
    const bool fixed = to.kind == SqlType::Char || to.kind == SqlType::NChar;
    // Two 0/1 flags are passed, one for national types and one for fixed-length types. For
    // example, nchar(10) gives ruvir_fit(t, 10, 1, 1), and varchar(8) gives ruvir_fit(t, 8, 0, 0).
    return "ruvir_fit(" + text + ", " + std::to_string(to.length) + ", " + (national ? "1" : "0") + ", " +
           (fixed ? "1" : "0") + ")";
}

Translator::Expr Translator::toBinary(const Expr& v, const SqlType& target, const std::string& style)
{
    // The recursive call sees a VarBinary source, so it takes the 'v' source tag and ends in a
    // single ruvir_tobinary call over the 16 bytes.
    if (v.type.kind == SqlType::UniqueIdentifier) // its 16 bytes, not its text's
        return toBinary(
            {"ruvir_guidbytes(" + v.sql + ")", Ty::Unknown, -1, false, SqlType::of(SqlType::VarBinary)},
            target, style);
    // The source tag is "n" for national text, the type name for integers and "v" for any other
    // value, including plain binary.
    std::string from = "v";
    if (v.type.kind == SqlType::NChar || v.type.kind == SqlType::NVarChar || v.type.kind == SqlType::NText)
        from = "n";
    else if (v.type.isInteger())
        from = v.type.name();
    // A negative target length is passed as 0. The next flag is 1 only for fixed-length binary.
    // The style text is passed through unchanged.
    return {"ruvir_tobinary(" + v.sql + ", '" + from + "', " + std::to_string(std::max(target.length, 0)) +
                ", " + (target.kind == SqlType::Binary ? "1" : "0") + ", " + style + ")",
            Ty::Unknown, -1, false, target};
}

// Builds the SQL for CONVERT. style holds the SQL of the third argument and is empty when there is
// none. With no style, or with no case that matches, the result is the same as castTo. Each styled
// text case builds the styled text first and then calls castTo on it, so the usual length fitting
// and char padding still apply.
Translator::Expr Translator::convertStyled(const Expr& v, const TypeSpec& type, const std::string& style)
{
    std::optional<SqlType> target = SqlType::fromName(type.name, type.args);
    const bool fromBinary = v.type.kind == SqlType::Binary || v.type.kind == SqlType::VarBinary;
    if (!style.empty() && target && (target->kind == SqlType::Binary || target->kind == SqlType::VarBinary)) {
        // text of hexadecimal digits, with "0x" (style 1) or without (2), to bytes
        if (type.args.empty())
            target->length = 30;
        // With a style, ruvir_tobinary reads text as hexadecimal digits. The style argument is
        // what separates those digits from the text's own bytes.
        return toBinary(v, *target, style);
    }
    if (!style.empty() && target && target->isText() && fromBinary) {
        // The bytes are always decoded with the 'v' tag here, even for national targets. The
        // recast from varchar of length -1 then fits the text to the target.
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
    if (!style.empty() && target && target->isText() && v.type.isApprox()) {
        // a float's styles: 0 six digits, 1 eight and 2 sixteen in scientific notation, 3 seventeen
        Expr text{"ruvir_ftext(" + v.sql + ", " + style + ")", Ty::Str, -1, false,
                  SqlType{SqlType::VarChar, 0, 0, 30}};
        return castTo(text, type);
    }
    // This catches every source that is neither exact nor a number, such as dates and text. If the
    // source type is not known, the styled text keeps that unknown type instead of being marked
    // varchar(30).
    if (!style.empty() && target && target->isText() && !v.type.isExact() && !v.type.isNumber()) {
        // a date in the style's form; other values are converted as CAST converts them
        Expr text{"ruvir_datestyle(" + v.sql + ", " + style + ")", Ty::Str, -1, false,
                  v.type.known() ? SqlType{SqlType::VarChar, 0, 0, 30} : v.type};
        return castTo(text, type);
    }
    // Date targets other than time read the source in the style's form. A time target falls
    // through to castTo and does not use the style.
    if (!style.empty() && target && target->isDate() && target->kind != SqlType::Time)
        return {"ruvir_datefrom(" + v.sql + ", " + style + ", '" + target->name() + "')", Ty::Str, -1, false,
                *target};
    return castTo(v, type);
}

// Builds the SQL for OBJECT_ID. first is the token index of the first argument and type is the
// optional second argument. A string literal is split into its parts while translating, so the
// database is fixed in the SQL. Any other argument is parsed by an SQL expression at run time and
// is looked up in both the current and the temporary schema.
std::string Translator::objectIdOf(const Expr& arg, size_t first, const Expr* type)
{
    // OBJECT_ID('name', 'type'): null when the object is of another type
    const std::string ofType = type ? " AND type = rtrim(upper(" + plain(*type).sql + "))" : std::string();
    // object_id('name'), object_id('db..name') or object_id('dbo.name'): known at translation when literal.
    std::string db = m_ctx.currentDb;
    std::string name;
    const Token& lit = m_toks[first];
    // The literal path is used only when the string is the whole first argument, meaning the next
    // token is ')' or ','. Something like 'a' + 'b' is treated as computed.
    if (lit.kind == TokKind::String && (m_toks[first + 1].isPunct(")") || m_toks[first + 1].isPunct(","))) {
        readsValue(first);
        std::vector<Token> toks;
        std::optional<SqlError> err;
        // A string that does not tokenize cannot name an object, so the whole call becomes NULL.
        if (!tokenize(lit.text, toks, err))
            return "NULL";
        // parts starts with one empty entry, so the first word has somewhere to go, and each dot
        // opens a new entry. For example, 'db..t' gives ["db", "", "t"]. The database comes from
        // the third entry from the end, and the name is "t".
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
        // Fewer than three parts, as in 'dbo.t', or an empty third part from the end leaves the
        // current database in place.
        if (parts.size() >= 3 && !parts[parts.size() - 3].empty())
            db = parts[parts.size() - 3];
        if (!parts.back().empty() && parts.back()[0] == '#')
            db = kTempSchema; // tempdb..#name
    } else {
        // 'schema.name' or '[schema].[name]' computed: the name is what follows the last dot.
        const std::string& x = arg.sql;
        // In SQLite, rtrim(x, replace(x, '.', '')) strips every trailing character that is not a
        // dot, which leaves the prefix up to the last dot. Removing that prefix and then the
        // brackets leaves the bare name. For example, 'dbo.[t]' gives prefix 'dbo.', then '[t]',
        // then 't'. Without a dot the prefix is empty and x is kept as it is.
        name = "trim(replace(" + x + ", rtrim(" + x + ", replace(" + x + ", '.', '')), ''), '[]')";
        // A temporary table's name ('tempdb.dbo.[#t]') is looked up among the session's own.
        useDatabase(db);
        useDatabase(kTempSchema);
        return "(CASE WHEN substr(" + name + ", 1, 1) = '#' THEN (SELECT ruvir_objid(name) FROM " +
               schemaObjects(quoteName(kTempSchema)) + " WHERE name = " + name + " COLLATE NOCASE" + ofType +
               ") ELSE (SELECT ruvir_objid(name) FROM " + schemaObjects(quoteName(db)) +
               " WHERE name = " + name + " COLLATE NOCASE" + ofType + ") END)";
    }
    useDatabase(db);
    return "(SELECT ruvir_objid(name) FROM " + schemaObjects(quoteName(db)) + " WHERE name = " + name +
           " COLLATE NOCASE" + ofType + ")";
}

bool Translator::found(Expr& out, Expr e)
{
    // The expression is moved into out and true is returned, so each handler can finish a match
    // with a single return statement.
    out = std::move(e);
    return true;
}

std::vector<Translator::Expr> Translator::callArgs(const std::string& name, size_t min, size_t max)
{
    std::vector<Expr> a;
    // Arguments are read up to the closing parenthesis, so the opening one must already have been
    // consumed. An immediate ')' means no arguments.
    if (!peek().isPunct(")")) {
        do
            a.push_back(orExpr());
        while (acceptPunct(","));
    }
    expectPunct(")");
    // Too many arguments and too few both give the same message, which states only min. For
    // example, a call with three arguments to callArgs("x", 1, 2) reports that it requires 1
    // argument(s).
    if (a.size() < min || a.size() > max)
        throw SqlError(errors::kWrongArgumentCount,
                       "The " + name + " function requires " + std::to_string(min) + " argument(s).");
    return a;
}

std::vector<Translator::Expr> Translator::plainCallArgs(const std::string& name, size_t min, size_t max)
{
    std::vector<Expr> a = callArgs(name, min, max);
    for (auto& e : a)
        e = plain(e);
    return a;
}

std::string Translator::joinSql(const std::vector<Expr>& a)
{
    std::string s;
    // The SQL of the arguments is joined with ", " and no separator goes before the first one. An
    // empty vector gives an empty string.
    for (const auto& e : a)
        s += (s.empty() ? "" : ", ") + e.sql;
    return s;
}

// Ranking functions, aggregates, GROUPING and STRING_AGG.
bool Translator::aggregateFunction(const std::string& name, Expr& out)
{
    // ntile takes exactly one argument and the other ranking functions take none. An OVER clause
    // must follow the call.
    if (name == "row_number" || name == "rank" || name == "dense_rank" || name == "ntile") {
        // Ranking functions: OVER ([PARTITION BY expr, ...] ORDER BY ...), as SQLite has them.
        const std::vector<Expr> a = name == "ntile" ? callArgs(name, 1, 1) : callArgs(name, 0, 0);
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
        // Without ORDER BY the call raises error 4112, even when a PARTITION BY is present.
        if (!peek().is("order"))
            throw SqlError(4112, 15, "The function '" + name + "' must have an OVER clause with ORDER BY.");
        over += orderBy();
        expectPunct(")");
        return found(out, {name + "(" + joinSql(a) + ") OVER (" + over + ")", Ty::Num, -1, false,
                           SqlType::of(SqlType::BigInt)});
    }
    if (name == "count" || name == "max" || name == "min" || name == "sum" || name == "avg" ||
        name == "count_big" || name == "stdev" || name == "stdevp" || name == "var" || name == "varp") {
        // With OVER (windowFunction set m_over) the aggregate is a window function; its argument is not.
        const std::string over = m_over.empty() ? std::string() : " " + m_over;
        m_over.clear();
        if (over.empty())
            ++m_aggregates; // a windowed aggregate gives a value per row, not one row
        if ((name == "count" || name == "count_big") && acceptPunct("*")) {
            expectPunct(")");
            Expr r = intExpr("count(*)" + over);
            if (name == "count_big")
                r = {r.sql, Ty::Num, -1, false, SqlType::of(SqlType::BigInt)};
            return found(out, r);
        }
        // This guard raises m_aggregateArgs while the argument is parsed. Its destructor lowers it
        // again on every exit, including errors thrown by orExpr or expectPunct.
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
        if (name == "count_big")
            return found(out, {"count(" + std::string(distinct ? "DISTINCT " : "") + e.sql + ")" + over,
                               Ty::Num, -1, false, SqlType::of(SqlType::BigInt)});
        // var becomes ruvir_variance and varp becomes ruvir_variancep. stdev and stdevp keep their
        // own names with the ruvir_ prefix. The argument is always converted to float first.
        if (name == "stdev" || name == "stdevp" || name == "var" || name == "varp")
            return found(out, {"ruvir_" +
                                   (name == "var"    ? "variance"
                                    : name == "varp" ? "variancep"
                                                     : name) +
                                   "(" + (distinct ? "DISTINCT " : "") +
                                   convertTo(e, SqlType::of(SqlType::Float)).sql + ")" + over,
                               Ty::Num, -1, false, SqlType::of(SqlType::Float)});
        // typedAggregate runs with m_over holding the window text again, and the field is cleared
        // straight afterwards so that nothing later sees it.
        if (e.type.isExact() && (name == "sum" || name == "avg")) {
            m_over = over;
            Expr r = typedAggregate(name, e, distinct);
            m_over.clear();
            return found(out, r);
        }
        // count is typed int and sum and avg take sumType of the source. max and min keep the
        // source type.
        SqlType type = name == "count"                  ? SqlType::of(SqlType::Int)
                       : name == "sum" || name == "avg" ? sumType(e.type)
                                                        : e.type;
        if ((name == "sum" || name == "avg") && e.type.isInteger() && e.type.kind != SqlType::Bit) {
            // an int or bigint total, checked, and AVG cut to an integer
            const bool big = type.kind == SqlType::BigInt;
            const std::string f =
                name == "sum" ? (big ? "ruvir_lsum(" : "ruvir_isum(") : (big ? "ruvir_lavg(" : "ruvir_iavg(");
            return found(out,
                         {f + (distinct ? "DISTINCT " : "") + e.sql + ")" + over, Ty::Num, -1, !big, type});
        }
        // The integer flag is set for count, and for max and min when the argument is itself an
        // integer.
        return found(out, {name + "(" + (distinct ? "DISTINCT " : "") + e.sql + ")" + over,
                           name == "count" ? Ty::Num : e.ty, -1,
                           name == "count" || ((name == "max" || name == "min") && e.isInt), type});
    }
    if (name == "grouping")
        return found(out, groupingFunction());
    if (name == "string_agg") {
        // The values joined by the separator; nulls are left out, as group_concat leaves them.
        const Expr e = plain(orExpr());
        expectPunct(",");
        const Expr separator = orExpr();
        expectPunct(")");
        // WITHIN GROUP comes after the closing parenthesis, so it is only seen once the call has
        // been read.
        if (peek().is("within"))
            unsupported("STRING_AGG ... WITHIN GROUP");
        const bool national = e.type.kind == SqlType::NVarChar || e.type.kind == SqlType::NChar;
        return found(
            out, {"group_concat(" + e.sql + ", " + separator.sql + ")", Ty::Str, -1, false,
                  SqlType{national ? SqlType::NVarChar : SqlType::VarChar, 0, 0, national ? 4000 : 8000}});
    }
    return false;
}

// SCOPE_IDENTITY, IDENT_CURRENT, IDENT_SEED and IDENT_INCR.
bool Translator::identityFunction(const std::string& name, Expr& out)
{
    if (name == "scope_identity") {
        expectPunct(")");
        m_readsSessionState = true;
        // The identity is written into the SQL as a literal from the context at translation time.
        // m_readsSessionState marks that this SQL depends on session state.
        return found(out, {m_ctx.scopeIdentity ? std::to_string(*m_ctx.scopeIdentity) : "NULL", Ty::Num});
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
        // Only identifiers and quoted names are collected as parts, and every other token is
        // counted as a dot. For example, 'db.dbo.t' and 'db..t' both have two dots and name db,
        // while 'dbo.t' has one dot and uses the current database.
        int dots = 0; // 'db..name' names its database with the schema left out
        if (tokenize(lit.text, toks, err)) {
            for (const Token& t : toks) {
                if (t.kind == TokKind::Ident || t.kind == TokKind::QuotedName)
                    parts.push_back(t.text);
                else
                    dots += t.isPunct(".");
            }
        }
        // A literal that fails to tokenize or contains no names gives NULL.
        if (parts.empty())
            return found(out, {"NULL", Ty::Num});
        const std::string db = parts.size() > 1 && dots >= 2 ? parts[0] : m_ctx.currentDb;
        useDatabase(db);
        // ident_current falls back to the seed when no current value has been stored yet.
        const std::string column = name == "ident_current" ? "coalesce(current, seed)"
                                   : name == "ident_seed"  ? "seed"
                                                           : "increment";
        return found(out, {"(SELECT " + column + " FROM " + quoteName(db) +
                               ".\"__ruvir_identity\" WHERE table_name = " + quoteString(parts.back()) + ")",
                           Ty::Num});
    }
    return false;
}

// CAST, CONVERT, TRY_CAST and TRY_CONVERT.
bool Translator::conversionFunction(const std::string& name, Expr& out)
{
    if (name == "cast") {
        Expr v = orExpr();
        expect("as");
        TypeSpec type = typeSpec();
        expectPunct(")");
        return found(out, castTo(v, type));
    }
    if (name == "convert") {
        TypeSpec type = typeSpec();
        expectPunct(",");
        Expr v = orExpr();
        std::string style;
        if (acceptPunct(","))
            style = plain(orExpr()).sql;
        expectPunct(")");
        return found(out, convertStyled(v, type, style));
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
        // The conversion is built over the placeholder ?1 instead of the value. The real value is
        // passed separately to ruvir_try.
        const Expr value{"?1", v.ty, -1, v.isInt, v.type};
        // A style, when present, is replaced by the placeholder ?2, and its SQL is passed as the
        // third argument to ruvir_try.
        const Expr converted = convertStyled(value, type, style.empty() ? std::string() : "?2");
        // The conversion becomes a quoted SELECT statement that ruvir_try runs with the bound
        // values. The result takes the type and integer flag of that conversion.
        return found(out, {"ruvir_try(" + quoteString("SELECT " + converted.sql) + ", " + v.sql +
                               (style.empty() ? "" : ", " + style) + ")",
                           converted.ty, -1, converted.isInt, converted.type});
    }
    return false;
}

// The current time, date arithmetic and parts, EOMONTH, DATEFROMPARTS, ISDATE.
bool Translator::dateFunction(const std::string& name, Expr& out)
{
    if (name == "getdate" || name == "current_timestamp") {
        // callArgs is called only to consume the ')' and to reject any arguments.
        callArgs(name, 0, 0);
        return found(out, {"ruvir_getdate()", Ty::Str, -1, false, SqlType::of(SqlType::DateTime)});
    }
    if (name == "getutcdate") {
        callArgs(name, 0, 0);
        return found(out, {"ruvir_getutcdate()", Ty::Str, -1, false, SqlType::of(SqlType::DateTime)});
    }
    if (name == "sysdatetime" || name == "sysdatetimeoffset" || name == "sysutcdatetime") {
        callArgs(name, 0, 0);
        // fromName is called with no arguments and dereferenced, so the default datetime2 or
        // datetimeoffset type is used.
        const SqlType type =
            *SqlType::fromName(name == "sysdatetimeoffset" ? "datetimeoffset" : "datetime2", {});
        return found(out,
                     {std::string(name == "sysutcdatetime" ? "ruvir_getutcdate('" : "ruvir_sysdatetime('") +
                          type.name() + "')",
                      Ty::Str, -1, false, type});
    }
    if (name == "todatetimeoffset" || name == "switchoffset") {
        auto a = callArgs(name, 2, 2);
        SqlType type = *SqlType::fromName("datetimeoffset", {});
        // Types with a fractional part keep their own scale. datetime and smalldatetime get scale
        // 3, and any other source keeps the default scale.
        if (a[0].type.hasFraction())
            type.scale = a[0].type.scale;
        else if (a[0].type.kind == SqlType::DateTime || a[0].type.kind == SqlType::SmallDateTime)
            type.scale = 3;
        return found(out,
                     {"ruvir_todto(" + a[0].sql + ", " + a[1].sql + ", " +
                          (name == "switchoffset" ? quoteString(type.name()) : std::string("NULL")) + ")",
                      Ty::Str, -1, false, type});
    }
    if (name == "dateadd" || name == "datediff" || name == "datepart" || name == "datename") {
        // The date part is taken from the token itself, lowercased and quoted, without being
        // checked. The separating comma is read next.
        const std::string part = quoteString(toLower(next().text));
        expectPunct(",");
        auto a = callArgs(name, 1, 2);
        // Exact arguments are converted before the call, Decimal to int and the other exact kinds
        // to float.
        for (auto& x : a)
            if (x.type.isExact())
                x = convertTo(x,
                              SqlType::of(x.type.kind == SqlType::Decimal ? SqlType::Int : SqlType::Float));
        if (name == "dateadd" && a.size() == 2) {
            // A date source keeps its own type, and any other source gives datetime.
            const SqlType type = a[1].type.isDate() ? a[1].type : SqlType::of(SqlType::DateTime);
            return found(out, {"ruvir_dateadd(" + part + ", " + joinSql(a) + ", '" + type.name() + "')",
                               Ty::Str, -1, false, type});
        }
        if (name == "datediff" && a.size() == 2)
            return found(out, intExpr("ruvir_datediff(" + part + ", " + joinSql(a) + ")"));
        if (name == "datepart" && a.size() == 1)
            return found(out, intExpr("ruvir_datepart(" + part + ", " + joinSql(a) + ")"));
        if (name == "datename" && a.size() == 1)
            return found(out, {"ruvir_datename(" + part + ", " + joinSql(a) + ")", Ty::Str, -1, false,
                               SqlType{SqlType::NVarChar, 0, 0, 30}});
        // The wrong count is reported including the date part. That means 2 arguments for datepart
        // and datename, and 3 for dateadd and datediff.
        throw SqlError(174, 15,
                       "The " + name + " function requires " +
                           (name == "datepart" || name == "datename" ? "2" : "3") + " argument(s).");
    }
    if (name == "eomonth") {
        auto a = callArgs(name, 1, 2);
        // One or two arguments are passed through unchanged, and the result is typed date.
        return found(out,
                     {"ruvir_eomonth(" + joinSql(a) + ")", Ty::Str, -1, false, SqlType::of(SqlType::Date)});
    }
    if (name == "datefromparts")
        return found(out, {"ruvir_datefromparts(" + joinSql(callArgs(name, 3, 3)) + ")", Ty::Str, -1, false,
                           SqlType::of(SqlType::Date)});
    if (name == "isdate")
        return found(out, intExpr("ruvir_isdate(" + joinSql(plainCallArgs(name, 1, 1)) + ")"));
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
            return found(out, intExpr(number));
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
        return found(
            out,
            {names.empty() ? "CAST(" + number + " AS TEXT)" : "(CASE " + number + names + " END)", Ty::Str});
    }
    if (name == "year" || name == "month" || name == "day") {
        // strftime gives zero-padded text, such as '03' for March, so it is cast to an integer.
        const char* f = name == "year" ? "%Y" : name == "month" ? "%m" : "%d";
        return found(out, intExpr("CAST(strftime('" + std::string(f) + "', " +
                                  joinSql(plainCallArgs(name, 1, 1)) + ") AS INTEGER)"));
    }
    return false;
}

Translator::Expr Translator::functionCall(const std::string& name)
{
    // The handlers are tried in order and the first one that recognizes the name wins. A handler
    // only reads tokens for a name it accepts, so the ones after it start at the same position.
    if (Expr e; aggregateFunction(name, e))
        return e;
    if (Expr e; identityFunction(name, e))
        return e;
    if (Expr e; conversionFunction(name, e))
        return e;
    if (Expr e; dateFunction(name, e))
        return e;
    if (Expr e; nullOrTextFunction(name, e) || messageFunction(name, e))
        return e;
    if (name == "object_id") {
        // The position of the first argument's token is saved before it is parsed, so objectIdOf
        // can tell whether that argument is a single string literal.
        const size_t first = m_pos;
        auto a = callArgs(name, 1, 2);
        return {objectIdOf(a[0], first, a.size() > 1 ? &a[1] : nullptr), Ty::Num, -1, false,
                SqlType::of(SqlType::Int)};
    }
    if (Expr e; textOrMathFunction(name, e))
        return e;
    // Any name that no handler accepted goes to metadataFunction.
    return metadataFunction(name);
}

} // namespace sqlserver
