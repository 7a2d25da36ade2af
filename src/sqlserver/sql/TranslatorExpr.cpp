// Expressions and search conditions.
#include "sqlserver/sql/BatchShape.h"
#include "sqlserver/sql/Translator.h"

#include "sqlserver/sql/Functions.h"
#include "sqlserver/sql/types/GuidCollation.h"
#include "sqlserver/sql/types/OffsetCollation.h"
#include "sqlserver/text/TextCodec.h"

#include <algorithm>
#include <cctype>

namespace sqlserver {

namespace {

bool isCompare(const Token& t)
{
    static const char* const ops[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
    for (const char* op : ops)
        if (t.isPunct(op))
            return true;
    return false;
}

std::string sqliteCompare(const std::string& op)
{
    if (op == "!<")
        return ">=";
    if (op == "!>")
        return "<=";
    return op;
}

// Turns a T-SQL LIKE pattern into a SQLite one with "\" as escape; false when it uses a class
// that SQLite's LIKE cannot say.
bool simpleLikePattern(const std::string& p, std::string& out)
{
    out.clear();
    // A value's trailing blanks do not count unless the pattern ends in %, which takes them anyway.
    if (p.empty() || p.back() != '%')
        return false;
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '[') {
            if (i + 2 < p.size() && p[i + 2] == ']' && p[i + 1] != '^') {
                const char lit = p[i + 1];
                if (lit == '%' || lit == '_' || lit == '\\')
                    out += '\\';
                out += lit;
                i += 2;
            } else {
                return false;
            }
        } else {
            out += c;
        }
    }
    return true;
}

// "name" or "table"."name": quoted names joined by dots, as columns are translated.
bool isColumnReference(const std::string& sql)
{
    size_t i = 0;
    while (i < sql.size() && sql[i] == '"') {
        for (++i; i < sql.size(); ++i)
            if (sql[i] == '"') {
                if (i + 1 < sql.size() && sql[i + 1] == '"')
                    ++i;
                else
                    break;
            }
        if (i >= sql.size())
            return false;
        ++i; // the closing quote
        if (i == sql.size())
            return true;
        if (sql[i] != '.')
            return false;
        ++i;
    }
    return false;
}

} // namespace

std::string Translator::expression(Ty* type, SqlType* sqlType)
{
    Expr e = orExpr();
    if (type)
        *type = e.ty;
    if (sqlType)
        *sqlType = e.type;
    return e.sql;
}

Translator::Expr Translator::orExpr()
{
    Depth depth(*this);
    Expr e = andExpr();
    while (accept("or")) {
        Expr r = andExpr();
        e = {e.sql + " OR " + r.sql, Ty::Num};
    }
    return e;
}

Translator::Expr Translator::andExpr()
{
    Expr e = notExpr();
    while (accept("and")) {
        Expr r = notExpr();
        e = {e.sql + " AND " + r.sql, Ty::Num};
    }
    return e;
}

Translator::Expr Translator::notExpr()
{
    Depth depth(*this);
    if (accept("not")) {
        Expr e = notExpr();
        return {"NOT " + e.sql, Ty::Num};
    }
    return predicate();
}

Translator::Expr Translator::predicate()
{
    if (accept("exists")) {
        expectPunct("(");
        std::string q = select();
        expectPunct(")");
        return {"EXISTS (" + q + ")", Ty::Num};
    }
    const size_t leftStart = m_pos;
    Expr e = addExpr();
    dateLiteral(e, leftStart);
    for (;;) {
        if (isCompare(peek())) {
            const std::string op = sqliteCompare(next().text);
            if (peek().is("all") || peek().is("any") || peek().is("some"))
                unsupported("comparisons with ALL, ANY or SOME");
            const size_t rightStart = m_pos;
            Expr r = addExpr();
            dateLiteral(r, rightStart);
            meetAsDates(e, r);
            textLiteralAsInteger(e, r);
            textLiteralAsInteger(r, e);
            auto isText = [](const Expr& x) { return x.type.known() ? x.type.isText() : x.ty == Ty::Str; };
            if (auto typed = typedComparison(e, op, r))
                e = {*typed, Ty::Num};
            else if (isText(e) && isText(r) && !e.collated &&
                     !r.collated) // without regard to case and trailing blanks
                e = {e.sql + " " + op + " (" + r.sql + ") COLLATE NOCASE", Ty::Num};
            else
                e = {e.sql + " " + op + " " + r.sql, Ty::Num};
            continue;
        }
        const bool negate =
            peek().is("not") && (peek(1).is("in") || peek(1).is("like") || peek(1).is("between"));
        if (negate)
            next();
        if (accept("in")) {
            expectPunct("(");
            std::string list;
            if (peek().is("select")) {
                // Exact values on either side meet at one type: the sub-query's column is translated
                // again converted to it when it differs.
                const size_t start = m_pos;
                list = select();
                const SqlType column = m_selectTypes.empty() ? SqlType{} : m_selectTypes[0];
                const SqlType common = combinedType(e.type, column);
                if ((e.type.isExact() || column.isExact()) && (common.isExact() || common.isApprox())) {
                    e = convertTo(e, common);
                    if (column.kind != common.kind || column.p() != common.p() || column.s() != common.s()) {
                        m_pos = start;
                        m_targetTypes = {common};
                        list = select();
                    }
                }
            } else {
                std::vector<Expr> items;
                SqlType common = e.type;
                bool exact = e.type.isExact();
                do {
                    items.push_back(orExpr());
                    meetAsDates(e, items.back());
                    common = combinedType(common, items.back().type);
                    exact = exact || items.back().type.isExact();
                } while (acceptPunct(","));
                if (exact) {
                    e = convertTo(e, common);
                    for (auto& item : items)
                        item = convertTo(item, common);
                }
                for (const auto& item : items)
                    list += (list.empty() ? "" : ", ") + item.sql;
            }
            expectPunct(")");
            e = {e.sql + (negate ? " NOT IN (" : " IN (") + list + ")", Ty::Num};
        } else if (accept("like")) {
            e = {likeExpr(plain(e), negate), Ty::Num};
        } else if (accept("between")) {
            const size_t loStart = m_pos;
            Expr lo = addExpr();
            dateLiteral(lo, loStart);
            expect("and");
            const size_t hiStart = m_pos;
            Expr hi = addExpr();
            dateLiteral(hi, hiStart);
            meetAsDates(e, lo);
            meetAsDates(e, hi);
            if (e.type.isExact() || lo.type.isExact() || hi.type.isExact()) {
                // Two comparisons, each at the exact values' scales.
                Expr left = e;
                auto low = typedComparison(left, ">=", lo);
                const std::string lowSql = low ? *low : left.sql + " >= " + lo.sql;
                left = e;
                auto high = typedComparison(left, "<=", hi);
                const std::string highSql = high ? *high : left.sql + " <= " + hi.sql;
                e = {std::string(negate ? "NOT " : "") + "(" + lowSql + " AND " + highSql + ")", Ty::Num};
                continue;
            }
            e = {e.sql + (negate ? " NOT BETWEEN " : " BETWEEN ") + lo.sql + " AND " + hi.sql, Ty::Num};
        } else if (negate) {
            syntaxError();
        } else if (accept("is")) {
            const bool isNot = accept("not");
            expect("null");
            e = {e.sql + (isNot ? " IS NOT NULL" : " IS NULL"), Ty::Num};
        } else {
            return e;
        }
    }
}

void Translator::dateLiteral(Expr& operand, size_t start)
{
    // A date written as yyyy/m/d or yyyy.m.d would not order as text against the stored form
    // yyyy-mm-dd hh:mm:ss.mmm; such a literal is compared in that form instead.
    // Whether a text has that form is part of its literal's shape: only a literal of the form has its
    // value read here.
    if (m_pos != start + 1 || m_toks[start].kind != TokKind::String || !slashedDateForm(m_toks[start].text))
        return;
    readsValue(start);
    const std::string& text = m_toks[start].text;
    std::string canonical;
    std::optional<SqlError> error;
    if (!canonicalDateTime(text, "datetime", canonical, error))
        return;
    if (operand.literal >= 0)
        m_literals[size_t(operand.literal)].first = canonical;
    else
        operand.sql = quoteString(canonical);
}

std::string Translator::likeExpr(const Expr& value, bool negate)
{
    const size_t patternStart = m_pos;
    Expr pattern = addExpr();
    std::string escape;
    if (accept("escape"))
        escape = addExpr().sql;
    const std::string no = negate ? "NOT " : "";
    std::string simple;
    const Token& lit = m_toks[patternStart];
    const bool isLiteral = escape.empty() && lit.kind == TokKind::String && m_pos == patternStart + 1;
    if (isLiteral)
        readsValue(patternStart);
    if (isLiteral && simpleLikePattern(lit.text, simple))
        return value.sql + " " + no + "LIKE " + quoteString(simple) + " ESCAPE '\\'";
    return no + "ruvir_like(" + value.sql + ", " + pattern.sql + (escape.empty() ? "" : ", " + escape) + ")";
}

std::vector<int> Translator::literalTokens() const
{
    std::vector<int> tokens(m_literals.size(), -1);
    for (size_t i = 0; i < m_literals.size() && i < m_literalTokens.size(); ++i) {
        const int at = m_literalTokens[i];
        if (at < 0 || m_toks[size_t(at)].text != m_literals[i].first ||
            std::find(m_readValues.begin(), m_readValues.end(), size_t(at)) != m_readValues.end())
            continue;
        tokens[i] = at;
    }
    return tokens;
}

Translator::Expr Translator::literal(const Token& t, Ty ty, const Token* source)
{
    const bool isString = t.kind == TokKind::String;
    // A whole number within int's range is an int; a larger one is numeric, as SQL Server types them.
    const bool isInt = t.kind == TokKind::Number && t.text.size() <= 10 &&
                       t.text.find_first_not_of("0123456789") == std::string::npos &&
                       std::stoll(t.text) <= 2147483647LL;
    // Past a thousand literals (long IN lists) the text is unlikely to repeat: the rest stay inline.
    if (!m_parameterize || m_literals.size() >= 1000)
        return {isString ? quoteString(t.text) : t.text, ty, -1, isInt};
    m_literals.emplace_back(t.text, isString);
    const Token* own = source ? source : &t;
    const std::vector<Token>& all = m_toks.all();
    m_literalTokens.push_back(
        !all.empty() && own >= all.data() && own < all.data() + all.size() ? int(own - all.data()) : -1);
    return {":l" + std::to_string(m_literals.size()), ty, int(m_literals.size() - 1), isInt};
}

Translator::Expr Translator::unary()
{
    Depth depth(*this);
    if (acceptPunct("-")) {
        Expr e = unary();
        if (e.type.isExact() && e.type.p() > 18) {
            Expr zero{"0", Ty::Num, -1, true, SqlType::of(SqlType::Int)};
            return *typedArithmetic('-', zero, e);
        }
        // the negation of an int or bigint value (not a constant) fails past the type's range
        if (e.literal < 0 && !e.sql.empty() && !std::isdigit(static_cast<unsigned char>(e.sql[0])) &&
            (e.type.kind == SqlType::Int || e.type.kind == SqlType::BigInt))
            return {(e.type.kind == SqlType::Int ? "ruvir_isub(0, " : "ruvir_lsub(0, ") + e.sql + ")",
                    Ty::Num, -1, e.isInt, e.type};
        return {"-" + e.sql, Ty::Num, -1, e.isInt, e.type};
    }
    if (acceptPunct("+"))
        return unary();
    if (acceptPunct("~")) {
        Expr e = unary();
        return {"~" + e.sql, Ty::Num};
    }
    Expr e = primary();
    if (accept("collate")) {
        // Case- and accent-sensitive and binary collations compare bytes; the others, like the
        // database's own, ignore case.
        const std::string collation = toLower(nameToken());
        const bool exact =
            collation.find("_cs") != std::string::npos || collation.find("_bin") != std::string::npos;
        e.sql = "(" + e.sql + (exact ? " COLLATE BINARY)" : " COLLATE NOCASE)");
        e.collated = true;
    } else if (e.type.kind == SqlType::DateTimeOffset && !isColumnReference(e.sql)) {
        // compared, ordered and grouped by the instant wherever the value goes (a column has the
        // collation already, and keeps its name in a result)
        e.sql = "(" + e.sql + " COLLATE " + kOffsetCollation + ")";
        e.collated = true;
    } else if (e.type.kind == SqlType::UniqueIdentifier && !isColumnReference(e.sql)) {
        e.sql = "(" + e.sql + " COLLATE " + kGuidCollation + ")"; // by its bytes, as its columns
        e.collated = true;
    }
    return e;
}

Translator::Expr Translator::caseExpression()
{
    next();
    std::string sql = "CASE";
    Ty ty = Ty::Unknown;
    SqlType type;
    if (!peek().is("when"))
        sql += " " + orExpr().sql;
    std::vector<std::pair<std::string, Expr>> branches; // condition text, result
    while (accept("when")) {
        std::string when = " WHEN " + orExpr().sql;
        expect("then");
        Expr r = orExpr();
        ty = r.ty;
        type = combinedType(type, r.type);
        branches.emplace_back(when + " THEN ", r);
    }
    if (accept("else")) {
        Expr r = orExpr();
        type = combinedType(type, r.type);
        branches.emplace_back(" ELSE ", r);
    }
    expect("end");
    // Every branch gives a value of the CASE's one type.
    for (auto& [head, r] : branches)
        sql += head + (meetsCombined(r, type) ? convertTo(r, type).sql : r.sql);
    return {sql + " END", ty, -1, false, type};
}

Translator::Expr Translator::primary()
{
    const Token& t = peek();
    switch (t.kind) {
    case TokKind::String: {
        next();
        Expr e = literal(t, Ty::Str);
        e.type = SqlType{t.national ? SqlType::NVarChar : SqlType::VarChar, 0, 0,
                         int(std::max<size_t>(1, t.national ? utf16Length(t.text) : gbkByteLength(t.text)))};
        return e;
    }
    case TokKind::Number:
        next();
        if (t.text.rfind("0x", 0) == 0) // binary: a blob, an odd digit count padded in front
            return {"X'" + std::string(t.text.size() % 2 ? "0" : "") + t.text.substr(2) + "'", Ty::Unknown,
                    -1, false, SqlType{SqlType::VarBinary, 0, 0, std::max(1, int(t.text.size() - 1) / 2)}};
        return exactLiteral(t);
    case TokKind::Variable:
        return variableValue(t);
    case TokKind::SysVariable:
        return sysVariableValue(t);
    case TokKind::Punct:
        if (t.isPunct("(")) {
            next();
            if (peek().is("select")) {
                std::string q = select();
                expectPunct(")");
                // A sub-query used as a value that may give several rows fails on a second row (512).
                if (!m_selectSingleRow)
                    q = "WITH ruvir_q(c) AS (" + q + ") SELECT ruvir_single(c) FROM ruvir_q";
                return {"(" + q + ")", Ty::Unknown, -1, false,
                        m_selectTypes.size() == 1 ? m_selectTypes[0] : SqlType{}};
            }
            Expr e = orExpr();
            expectPunct(")");
            return {"(" + e.sql + ")", e.ty, -1, e.isInt, e.type};
        }
        syntaxError();
    case TokKind::QuotedName:
    case TokKind::Ident:
        break;
    case TokKind::End:
        syntaxError();
    }
    if (t.is("null")) {
        next();
        return {"NULL", Ty::Unknown};
    }
    if (t.is("case"))
        return caseExpression();
    if ((t.kind == TokKind::Ident || t.kind == TokKind::QuotedName) && peek(1).isPunct(".") &&
        (peek(2).kind == TokKind::Ident || peek(2).kind == TokKind::QuotedName) && peek(3).isPunct("(")) {
        // schema.function(arguments): a scalar user function, run by the session for each call.
        const std::string schema = next().text;
        next();
        const std::string name = next().text;
        next();
        std::string sql = "ruvir_udf(" + quoteString(name);
        if (!peek().isPunct(")")) {
            do
                sql += ", " + (accept("default") ? std::string("ruvir_default()") : fullText(orExpr()).sql);
            while (acceptPunct(","));
        }
        expectPunct(")");
        sql += ")";
        // The function's return type is read when translated; another connection may alter it.
        m_readsSessionState = true;
        if (!m_ctx.scalarFunction)
            return {sql, Ty::Unknown};
        const auto type = m_ctx.scalarFunction(name);
        if (!type)
            throw SqlError(4121, 16,
                           "Cannot find either column \"" + schema +
                               "\" or the user-defined function or aggregate \"" + schema + "." + name +
                               "\", or the name is ambiguous.");
        if (type->isExact())
            return convertTo(Expr{sql, Ty::Str}, *type);
        Expr e{sql, type->isNumber() ? Ty::Num : type->isText() || type->isDate() ? Ty::Str : Ty::Unknown};
        e.type = *type;
        e.isInt =
            type->kind == SqlType::Int || type->kind == SqlType::SmallInt || type->kind == SqlType::TinyInt;
        return e;
    }
    if (t.is("update") && peek(1).isPunct("(")) {
        // UPDATE(column) in a trigger: whether the statement that fired it wrote the column.
        next();
        next();
        const std::string column = nameToken();
        expectPunct(")");
        m_readsSessionState = true; // each firing has its own statement
        const bool updated = !m_ctx.columnUpdated || m_ctx.columnUpdated(column);
        return {updated ? "(1 = 1)" : "(1 = 0)", Ty::Num};
    }
    // LEFT and RIGHT are join words and also functions.
    if (t.kind == TokKind::Ident && isReserved(t) &&
        !((t.is("left") || t.is("right")) && peek(1).isPunct("(")))
        syntaxError();
    if (peek(1).isPunct("(") && t.kind == TokKind::Ident) {
        next();
        next();
        const std::string name = toLower(t.text);
        if (isWindowCall(name))
            return windowFunction(name);
        return functionCall(name);
    }
    // A column, possibly qualified by table alias (and, rarely, database and schema).
    std::vector<std::string> parts{next().text};
    std::string sql = quoteName(parts.back());
    while (peek().isPunct(".")) {
        next();
        if (peek().isPunct("*"))
            syntaxError();
        parts.push_back(nameToken());
        sql += "." + quoteName(parts.back());
    }
    std::string written;
    for (const auto& p : parts)
        written += (written.empty() ? "" : ".") + p;
    // schema.table.column names the table as the FROM clause exposes it: by its own name.
    if (parts.size() > 2)
        sql = quoteName(parts[parts.size() - 2]) + "." + quoteName(parts.back());
    const SqlType type =
        columnType(parts.size() > 1 ? parts[parts.size() - 2] : std::string(), parts.back(), written);
    if (auto applied =
            appliedColumn(parts.size() > 1 ? parts[parts.size() - 2] : std::string(), parts.back()))
        sql = *applied;
    if (auto rolledUp = groupedColumn(written, type))
        return *rolledUp;
    return {sql, type.isNumber() ? Ty::Num : type.isText() ? Ty::Str : Ty::Unknown, -1, false, type};
}

} // namespace sqlserver
