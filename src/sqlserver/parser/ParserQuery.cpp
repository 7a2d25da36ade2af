// The parser: query expressions (SELECT, set operators, parenthesized queries, ORDER BY, OFFSET, FOR XML),
// select lists, GROUP BY, common table expressions and OPTION (...).
#include "sqlserver/parser/ParserImpl.h"

namespace sqlserver::parser {

bool Parser::atQueryStart() const
{
    size_t k = 0;
    while (atPunct("(", k))
        ++k;
    return at("select", k);
}

bool Parser::atCteStart() const
{
    // WITH name AS ( or WITH name ( columns ) AS (
    return at("with") && atName(1) && ((at("as", 2) && atPunct("(", 3)) || atPunct("(", 2));
}

ast::QueryPtr Parser::nestedQuery()
{
    ++m_nestedQueries;
    ast::QueryPtr q = queryExpression();
    --m_nestedQueries;
    return q;
}

ast::QueryPtr Parser::queryExpression()
{
    Nest nest(*this);
    ast::QueryPtr q = setOperation(nullptr);
    queryTail(*q);
    return q;
}

ast::QueryPtr Parser::continueQuery(ast::QueryPtr inner, const ast::Pos& parenPos)
{
    Nest nest(*this);
    auto first = std::make_unique<ast::Query>();
    first->pos = parenPos;
    first->body = ast::ParenQuery{std::move(inner)};
    ast::QueryPtr q = setOperation(std::move(first));
    queryTail(*q);
    return q;
}

ast::QueryPtr Parser::setOperation(ast::QueryPtr first)
{
    ast::QueryPtr left = intersectTerm(std::move(first));
    if (!at("union") && !at("except"))
        return left;
    auto q = std::make_unique<ast::Query>();
    q->pos = left->pos;
    ast::SetOperation& so = q->body.emplace<ast::SetOperation>();
    so.first = std::move(left);
    while (at("union") || at("except")) {
        ast::SetOperand& operand = so.rest.emplace_back();
        operand.op = at("union") ? ast::SetOp::Union : ast::SetOp::Except;
        advance();
        if (operand.op == ast::SetOp::Union && accept("all"))
            operand.op = ast::SetOp::UnionAll;
        operand.query = intersectTerm(nullptr);
    }
    finish(q->pos);
    return q;
}

ast::QueryPtr Parser::intersectTerm(ast::QueryPtr first)
{
    ast::QueryPtr left = first ? std::move(first) : queryPrimary();
    if (!at("intersect"))
        return left;
    auto q = std::make_unique<ast::Query>();
    q->pos = left->pos;
    ast::SetOperation& so = q->body.emplace<ast::SetOperation>();
    so.first = std::move(left);
    while (accept("intersect")) {
        ast::SetOperand& operand = so.rest.emplace_back();
        operand.op = ast::SetOp::Intersect;
        operand.query = queryPrimary();
    }
    finish(q->pos);
    return q;
}

ast::QueryPtr Parser::queryPrimary()
{
    auto q = std::make_unique<ast::Query>();
    q->pos = startPos();
    if (acceptPunct("(")) {
        q->body.emplace<ast::ParenQuery>().inner = queryExpression();
        expectPunct(")");
    } else if (at("select")) {
        selectSpec(q->body.emplace<ast::SelectSpec>());
    } else {
        syntaxError();
    }
    finish(q->pos);
    return q;
}

void Parser::queryTail(ast::Query& q)
{
    if (at("order") && at("by", 1)) {
        m_pos += 2;
        q.orderBy = orderByList();
        if (at("offset")) {
            advance();
            ast::OffsetFetch o;
            o.offset = expression(Prec::Additive);
            if (!accept("rows"))
                expect("row");
            // FETCH FIRST | NEXT n ROWS ONLY, not a cursor's FETCH NEXT FROM that follows
            if (at("fetch") && (at("first", 1) || at("next", 1)) && !at("from", 2)) {
                m_pos += 2;
                o.fetch = expression(Prec::Additive);
                if (!accept("rows"))
                    expect("row");
                expect("only");
            }
            q.offset = std::move(o);
        }
    }
    if (at("for") && (at("xml", 1) || at("json", 1) || at("browse", 1)))
        q.forClause = forClause();
    finish(q.pos);
}

void Parser::selectSpec(ast::SelectSpec& s)
{
    s.pos = startPos();
    expect("select");
    if (accept("distinct"))
        s.distinct = true;
    else if (accept("all"))
        s.all = true;
    if (at("top"))
        s.top = topClause();
    do
        selectItem(s.items.emplace_back());
    while (acceptPunct(","));
    if (accept("into"))
        s.into = objectName();
    if (accept("from"))
        s.from = fromList();
    if (accept("where"))
        s.where = expression();
    if (at("group") && at("by", 1))
        s.groupBy = groupBy();
    if (accept("having"))
        s.having = expression();
    finish(s.pos);
}

std::optional<ast::TopClause> Parser::topClause()
{
    ast::TopClause t;
    t.pos = startPos();
    expect("top");
    if (acceptPunct("(")) {
        t.parenthesized = true;
        t.count = expression();
        expectPunct(")");
    } else if (peek().kind == TokKind::Number || peek().kind == TokKind::Variable) {
        t.count = primary();
    } else {
        syntaxError();
    }
    t.percent = accept("percent");
    if (at("with") && at("ties", 1)) {
        m_pos += 2;
        t.withTies = true;
    }
    finish(t.pos);
    return t;
}

void Parser::selectItem(ast::SelectItem& item)
{
    item.pos = startPos();
    size_t k = 0;
    while ((peek(k).kind == TokKind::Ident || peek(k).kind == TokKind::QuotedName) && atPunct(".", k + 1))
        k += 2;
    if (atPunct("*")) {
        advance();
        item.kind = ast::SelectItemKind::Star;
    } else if (k > 0 && atPunct("*", k)) {
        item.kind = ast::SelectItemKind::QualifiedStar;
        for (size_t i = 0; i < k; i += 2)
            item.qualifier.push_back(identifierAt(m_pos + i));
        m_pos += k + 1;
    } else if (peek().kind == TokKind::Variable && (atPunct("=", 1) || compoundAhead(1))) {
        if (m_nestedQueries > 0) { // only the outermost SELECT assigns variables
            advance();
            syntaxError();
        }
        item.kind = ast::SelectItemKind::Assignment;
        item.variable = peek().text;
        if (const auto op = compoundAhead(1)) {
            item.op = *op;
            m_pos += 3;
        } else {
            m_pos += 2;
        }
        item.expr = expression();
    } else if ((atName() || peek().kind == TokKind::String) && atPunct("=", 1)) {
        item.alias = identifierAt(m_pos);
        item.aliasForm = ast::AliasForm::Equals;
        m_pos += 2;
        item.expr = expression();
    } else {
        item.expr = expression();
        itemAlias(item);
    }
    finish(item.pos);
}

void Parser::itemAlias(ast::SelectItem& item)
{
    if (accept("as")) {
        // After AS the alias may be any word, as the engine has taken it (error_procedure() AS Proc).
        if (peek().kind != TokKind::String && peek().kind != TokKind::Ident &&
            peek().kind != TokKind::QuotedName)
            syntaxError();
        item.alias = identifierAt(m_pos);
        item.aliasForm = ast::AliasForm::As;
        advance();
    } else if (atName() || peek().kind == TokKind::String) {
        item.alias = identifierAt(m_pos);
        item.aliasForm = ast::AliasForm::Bare;
        advance();
    }
}

ast::GroupBy Parser::groupBy()
{
    ast::GroupBy g;
    g.pos = startPos();
    m_pos += 2; // GROUP BY
    g.all = accept("all");
    do
        g.items.push_back(groupingElement(false));
    while (acceptPunct(","));
    if (at("with") && (at("rollup", 1) || at("cube", 1))) {
        advance();
        g.with = at("rollup") ? ast::GroupByWith::Rollup : ast::GroupByWith::Cube;
        advance();
    }
    finish(g.pos);
    return g;
}

ast::GroupingElement Parser::groupingElement(bool inSets)
{
    Nest nest(*this);
    ast::GroupingElement e;
    e.pos = startPos();
    if ((at("rollup") || at("cube")) && atPunct("(", 1)) {
        e.kind = at("rollup") ? ast::GroupingKind::Rollup : ast::GroupingKind::Cube;
        m_pos += 2;
        do
            e.items.push_back(groupingElement(true));
        while (acceptPunct(","));
        expectPunct(")");
    } else if (at("grouping") && at("sets", 1) && atPunct("(", 2)) {
        e.kind = ast::GroupingKind::GroupingSets;
        m_pos += 3;
        do
            e.items.push_back(groupingElement(true));
        while (acceptPunct(","));
        expectPunct(")");
    } else if (atPunct("(") && (inSets || atPunct(")", 1))) {
        // ( a, b ) or (): a set of its own
        e.kind = ast::GroupingKind::Composite;
        advance();
        if (!atPunct(")")) {
            do {
                ast::GroupingElement item;
                item.pos = startPos();
                item.expr = expression();
                finish(item.pos);
                e.items.push_back(std::move(item));
            } while (acceptPunct(","));
        }
        expectPunct(")");
    } else {
        e.expr = expression();
    }
    finish(e.pos);
    return e;
}

ast::ForClause Parser::forClause()
{
    ast::ForClause f;
    f.pos = startPos();
    expect("for");
    if (accept("browse")) {
        f.mode = "browse";
        finish(f.pos);
        return f;
    }
    const bool xml = accept("xml");
    if (!xml)
        expect("json");
    const ast::Identifier mode = word();
    f.mode = std::string(xml ? "xml " : "json ") + toLower(mode.text);
    if (atPunct("(")) {
        advance();
        f.argument = expression();
        expectPunct(")");
    }
    while (acceptPunct(",")) {
        ast::Option o;
        o.pos = startPos();
        o.name = word();
        if (acceptPunct("(")) {
            if (!atPunct(")"))
                o.value = expression();
            expectPunct(")");
        }
        finish(o.pos);
        f.options.push_back(std::move(o));
    }
    finish(f.pos);
    return f;
}

ast::WithClause Parser::withClause()
{
    ast::WithClause w;
    w.pos = startPos();
    expect("with");
    do {
        ast::CommonTableExpression c;
        c.pos = startPos();
        c.name = identifier();
        if (atPunct("("))
            c.columns = nameList();
        expect("as");
        expectPunct("(");
        c.query = queryExpression();
        expectPunct(")");
        finish(c.pos);
        // Recursive when its query names it (not as a column's qualifier's part: x.name).
        for (size_t i = c.query->pos.token; i < c.query->pos.end && !c.recursive; ++i) {
            const Token& t = m_toks[i];
            c.recursive = (t.kind == TokKind::Ident || t.kind == TokKind::QuotedName) &&
                          equalsIgnoreCase(t.text, c.name.text) && !(i > 0 && m_toks[i - 1].isPunct("."));
        }
        w.ctes.push_back(std::move(c));
    } while (acceptPunct(","));
    finish(w.pos);
    return w;
}

std::vector<ast::QueryHint> Parser::optionClause()
{
    std::vector<ast::QueryHint> hints;
    if (!at("option") || !atPunct("(", 1))
        return hints;
    m_pos += 2;
    do {
        ast::QueryHint h;
        h.pos = startPos();
        // The hint's words, its number, and anything parenthesized (OPTIMIZE FOR (@p = 1)) passed over.
        while (!atPunct(",") && !atPunct(")")) {
            if (atEnd())
                syntaxError();
            if (peek().kind == TokKind::Ident) {
                h.name += (h.name.empty() ? "" : " ") + toLower(peek().text);
                advance();
            } else if (peek().kind == TokKind::Number && !h.value) {
                h.value = literal();
            } else if (atPunct("(")) {
                int depth = 0;
                do {
                    if (atEnd())
                        syntaxError();
                    depth += atPunct("(") ? 1 : atPunct(")") ? -1 : 0;
                    advance();
                } while (depth > 0);
            } else {
                advance();
            }
        }
        if (h.name.empty())
            syntaxError();
        finish(h.pos);
        hints.push_back(std::move(h));
    } while (acceptPunct(","));
    expectPunct(")");
    return hints;
}

} // namespace sqlserver::parser
