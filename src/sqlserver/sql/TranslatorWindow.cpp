// Window functions: the ranking functions, LAG/LEAD, FIRST_VALUE/LAST_VALUE and aggregates with OVER
// (PARTITION BY, ORDER BY, a ROWS or RANGE frame), which SQLite runs as its own. Exact values keep their
// scaled storage and their T-SQL type: a running SUM of money is money.
#include "sqlserver/sql/Translator.h"

namespace sqlserver {

namespace {

bool isRanking(const std::string& name)
{
    return name == "row_number" || name == "rank" || name == "dense_rank" || name == "ntile" ||
           name == "percent_rank" || name == "cume_dist";
}

bool isOffset(const std::string& name)
{
    return name == "lag" || name == "lead" || name == "first_value" || name == "last_value";
}

bool isAggregate(const std::string& name)
{
    return name == "count" || name == "sum" || name == "avg" || name == "min" || name == "max" ||
           name == "count_big" || name == "stdev" || name == "stdevp" || name == "var" || name == "varp";
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

bool Translator::isWindowCall(const std::string& name) const
{
    if (isRanking(name) || isOffset(name))
        return true;
    if (!isAggregate(name))
        return false;
    // An aggregate is windowed when OVER follows its closing parenthesis.
    int depth = 0;
    for (size_t i = m_pos; i < m_toks.size(); ++i) {
        if (m_toks[i].kind == TokKind::End)
            return false;
        if (m_toks[i].isPunct("("))
            ++depth;
        else if (m_toks[i].isPunct(")") && depth-- == 0)
            return i + 1 < m_toks.size() && m_toks[i + 1].is("over");
    }
    return false;
}

std::string Translator::overClause(bool& ordered)
{
    expect("over");
    expectPunct("(");
    std::string sql = "OVER (";
    if (accept("partition")) {
        expect("by");
        sql += "PARTITION BY ";
        bool first = true;
        do {
            sql += (first ? "" : ", ") + orExpr().sql;
            first = false;
        } while (acceptPunct(","));
    }
    ordered = peek().is("order");
    if (ordered)
        sql += orderBy();
    if (peek().is("rows") || peek().is("range")) {
        if (!ordered)
            syntaxError();
        const bool range = peek().is("range");
        sql += " " + upper(next().text);
        auto bound = [&] {
            if (accept("unbounded")) {
                if (accept("preceding"))
                    return std::string(" UNBOUNDED PRECEDING");
                expect("following");
                return std::string(" UNBOUNDED FOLLOWING");
            }
            if (accept("current")) {
                expect("row");
                return std::string(" CURRENT ROW");
            }
            const Token& n = next();
            if (n.kind != TokKind::Number || n.text.find_first_not_of("0123456789") != std::string::npos) {
                --m_pos;
                syntaxError();
            }
            if (range)
                throw SqlError(
                    4194, 16,
                    "RANGE is only supported with UNBOUNDED and CURRENT ROW window frame delimiters.");
            if (accept("preceding"))
                return " " + n.text + " PRECEDING";
            expect("following");
            return " " + n.text + " FOLLOWING";
        };
        if (accept("between")) {
            sql += " BETWEEN" + bound();
            expect("and");
            sql += " AND" + bound();
        } else {
            sql += bound();
        }
    }
    expectPunct(")");
    return sql + ")";
}

Translator::Expr Translator::windowFunction(const std::string& name)
{
    // The arguments come first in the text; the OVER clause after them is read first, to be known to
    // the aggregate.
    const size_t args = m_pos;
    int depth = 0;
    size_t close = m_pos;
    for (; m_toks[close].kind != TokKind::End; ++close) {
        if (m_toks[close].isPunct("("))
            ++depth;
        else if (m_toks[close].isPunct(")") && depth-- == 0)
            break;
    }
    if (m_toks[close].kind == TokKind::End || !m_toks[close + 1].is("over"))
        throw SqlError(10753, 15, "The function '" + name + "' must have an OVER clause.");
    if (!m_windowsAllowed)
        throw SqlError(4108, 16, "Windowed functions can only appear in the SELECT or ORDER BY clauses.");
    m_pos = close + 1;
    bool ordered = false;
    std::string over;
    {
        // No window function inside another's OVER clause.
        const bool allowed = m_windowsAllowed;
        m_windowsAllowed = false;
        over = overClause(ordered);
        m_windowsAllowed = allowed;
    }
    const size_t end = m_pos;
    m_pos = args;
    if ((isRanking(name) || isOffset(name)) && !ordered)
        throw SqlError(4112, 15,
                       "The function '" + upper(name) + "' must have an OVER clause with ORDER BY.");
    Expr r;
    if (isAggregate(name)) {
        m_over = over;
        r = functionCall(name);
        m_over.clear();
    } else if (name == "ntile") {
        const Expr n = orExpr();
        expectPunct(")");
        r = {"ntile(" + n.sql + ") " + over, Ty::Num, -1, false, SqlType::of(SqlType::BigInt)};
    } else if (isRanking(name)) {
        expectPunct(")");
        const bool fraction = name == "percent_rank" || name == "cume_dist";
        r = {name + "() " + over, Ty::Num, -1, false,
             SqlType::of(fraction ? SqlType::Float : SqlType::BigInt)};
    } else {
        const Expr value = orExpr();
        std::string sql = name + "(" + value.sql;
        if ((name == "lag" || name == "lead") && acceptPunct(",")) {
            sql += ", " + addExpr().sql;
            if (acceptPunct(",")) {
                Expr fallback = orExpr();
                if (value.type.isExact())
                    fallback = convertTo(fallback, value.type);
                sql += ", " + fallback.sql;
            }
        }
        expectPunct(")");
        r = {sql + ") " + over, value.ty, -1, value.isInt, value.type};
    }
    if (m_pos != close + 1)
        syntaxError();
    m_pos = end;
    return r;
}

} // namespace sqlserver
