// Built-in functions, CAST and CONVERT, object_id.
#include "sqlserver/sql/Translator.h"

namespace sqlserver {

Translator::Expr Translator::castTo(const Expr& value, const TypeSpec& type)
{
    const std::string& n = type.name;
    if (n == "varchar" || n == "char" || n == "nvarchar" || n == "nchar" || n == "text" || n == "ntext" ||
        n == "sysname") {
        std::string sql = "CAST(" + value.sql + " AS TEXT)";
        if (!type.args.empty() && type.args[0] != "max")
            sql = "substr(" + sql + ", 1, " + type.args[0] + ")";
        return {sql, Ty::Str};
    }
    if (n == "int" || n == "integer" || n == "bigint" || n == "smallint" || n == "tinyint" || n == "bit")
        return {"ruvir_int(" + value.sql + ", '" + (n == "integer" ? std::string("int") : n) + "')", Ty::Num,
                -1, n != "bigint"};
    if (n == "decimal" || n == "numeric" || n == "money" || n == "smallmoney" || n == "float" || n == "real")
        return {"ruvir_num(" + value.sql + ")", Ty::Num};
    if (n == "datetime" || n == "smalldatetime" || n == "date")
        return {"ruvir_datetime(" + value.sql + ", '" + n + "')", Ty::Str};
    unsupported("conversion to " + type.written);
}

std::string Translator::objectIdOf(const Expr& arg)
{
    // object_id('name'), object_id('db..name') or object_id('dbo.name'): known at translation when literal.
    std::string db = m_ctx.currentDb;
    std::string name;
    const Token& lit = m_toks[m_pos - 2];
    if (lit.kind == TokKind::String && m_toks[m_pos - 3].isPunct("(")) {
        std::vector<Token> toks;
        std::string err;
        if (!tokenize(lit.text, toks, err))
            return "NULL";
        std::vector<std::string> parts{""};
        for (const Token& t : toks) {
            if (t.kind == TokKind::End)
                break;
            if (t.isPunct("."))
                parts.emplace_back();
            else
                parts.back() += t.text;
        }
        name = quoteString(parts.back());
        if (parts.size() >= 3 && !parts[parts.size() - 3].empty())
            db = parts[parts.size() - 3];
    } else {
        name = arg.sql;
    }
    useDatabase(db);
    return "(SELECT ruvir_objid(name) FROM " + quoteName(db) +
           ".sqlite_master WHERE type IN ('table','view') AND name = " + name +
           " COLLATE NOCASE AND name NOT LIKE '\\_\\_ruvir%' ESCAPE '\\' AND name NOT LIKE 'sqlite\\_%' "
           "ESCAPE '\\')";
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
            throw SqlError("The " + name + " function requires " + std::to_string(min) + " argument(s).");
        return a;
    };
    auto join = [](const std::vector<Expr>& a) {
        std::string s;
        for (const auto& e : a)
            s += (s.empty() ? "" : ", ") + e.sql;
        return s;
    };
    if (name == "count" || name == "max" || name == "min" || name == "sum" || name == "avg") {
        if (name == "count" && acceptPunct("*")) {
            expectPunct(")");
            return intExpr("count(*)");
        }
        const bool distinct = accept("distinct");
        if (!distinct)
            accept("all");
        Expr e = orExpr();
        expectPunct(")");
        return {name + "(" + (distinct ? "DISTINCT " : "") + e.sql + ")", name == "count" ? Ty::Num : e.ty,
                -1, name == "count" || ((name == "max" || name == "min") && e.isInt)};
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
        if (acceptPunct(","))
            orExpr(); // style: our dates are already in ISO form
        expectPunct(")");
        return castTo(v, type);
    }
    if (name == "getdate" || name == "current_timestamp" || name == "sysdatetime") {
        args(0, 0);
        return {"ruvir_getdate()", Ty::Str};
    }
    if (name == "isnull") {
        auto a = args(2, 2);
        return {"ifnull(" + join(a) + ")", a[0].ty == Ty::Unknown ? a[1].ty : a[0].ty, -1, a[0].isInt};
    }
    if (name == "coalesce") {
        auto a = args(1, 64);
        return {"coalesce(" + join(a) + (a.size() == 1 ? ", NULL" : "") + ")", a[0].ty};
    }
    if (name == "nullif")
        return {"nullif(" + join(args(2, 2)) + ")", Ty::Unknown};
    if (name == "len")
        return intExpr("ruvir_len(" + join(args(1, 1)) + ")");
    if (name == "datalength")
        return intExpr("ruvir_gbklen(" + join(args(1, 1)) + ")");
    if (name == "substring")
        return {"substr(" + join(args(3, 3)) + ")", Ty::Str};
    if (name == "left") {
        auto a = args(2, 2);
        return {"substr(" + a[0].sql + ", 1, " + a[1].sql + ")", Ty::Str};
    }
    if (name == "right") {
        auto a = args(2, 2);
        return {"ruvir_right(" + a[0].sql + ", " + a[1].sql + ")", Ty::Str};
    }
    if (name == "upper" || name == "lower" || name == "ltrim" || name == "rtrim")
        return {name + "(" + join(args(1, 1)) + ")", Ty::Str};
    if (name == "replicate")
        return {"ruvir_replicate(" + join(args(2, 2)) + ")", Ty::Str};
    if (name == "replace")
        return {"replace(" + join(args(3, 3)) + ")", Ty::Str};
    if (name == "charindex") {
        auto a = args(2, 2);
        return intExpr("instr(" + a[1].sql + ", " + a[0].sql + ")");
    }
    if (name == "abs" || name == "round")
        return {name + "(" + join(args(1, 2)) + ")", Ty::Num};
    if (name == "year" || name == "month" || name == "day") {
        const char* f = name == "year" ? "%Y" : name == "month" ? "%m" : "%d";
        return intExpr("CAST(strftime('" + std::string(f) + "', " + join(args(1, 1)) + ") AS INTEGER)");
    }
    if (name == "object_id") {
        auto a = args(1, 2);
        return {objectIdOf(a[0]), Ty::Num};
    }
    return metadataFunction(name);
}

} // namespace sqlserver
