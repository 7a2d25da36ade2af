// The parser: table sources of FROM (tables with hints, table-valued functions, derived tables, VALUES,
// joins and APPLY, PIVOT and UNPIVOT).
#include "sqlserver/parser/ParserImpl.h"

#include <set>

namespace sqlserver::parser {

namespace {

template <class Node> ast::TableSourcePtr makeSource(const ast::Pos& start, size_t end, Node&& node)
{
    auto s = std::make_unique<ast::TableSource>();
    s->pos = start;
    s->pos.end = end;
    s->node = std::forward<Node>(node);
    return s;
}

} // namespace

std::vector<ast::TableSourcePtr> Parser::fromList()
{
    std::vector<ast::TableSourcePtr> sources;
    do
        sources.push_back(tableSource());
    while (acceptPunct(","));
    return sources;
}

ast::TableSourcePtr Parser::tableSource()
{
    Nest nest(*this);
    return joinChain(tablePrimary());
}

ast::TableSourcePtr Parser::joinChain(ast::TableSourcePtr left)
{
    // Each join nests the sources before it one level deeper in the tree: a long chain counts.
    int joins = 0;
    for (;;) {
        ast::Join j;
        if (at("cross") && at("join", 1)) {
            j.kind = ast::JoinKind::Cross;
            m_pos += 2;
        } else if ((at("cross") || at("outer")) && at("apply", 1)) {
            j.kind = at("cross") ? ast::JoinKind::CrossApply : ast::JoinKind::OuterApply;
            m_pos += 2;
        } else if (at("join") || at("inner") || at("left") || at("right") || at("full")) {
            if (at("left") || at("right") || at("full")) {
                j.kind = at("left")    ? ast::JoinKind::Left
                         : at("right") ? ast::JoinKind::Right
                                       : ast::JoinKind::Full;
                advance();
                accept("outer");
            } else {
                accept("inner");
            }
            if ((at("loop") || at("hash") || at("merge") || at("remote")) && at("join", 1)) {
                j.hint = toLower(peek().text);
                advance();
            }
            expect("join");
        } else {
            return left;
        }
        if (++joins + m_depth > m_options.maxDepth)
            nestedTooDeeply();
        const ast::Pos start = left->pos;
        j.left = std::move(left);
        j.right = tablePrimary();
        if (j.kind != ast::JoinKind::Cross && j.kind != ast::JoinKind::CrossApply &&
            j.kind != ast::JoinKind::OuterApply) {
            expect("on");
            j.on = expression();
        }
        left = makeSource(start, m_pos, std::move(j));
    }
}

ast::TableSourcePtr Parser::tablePrimary()
{
    const ast::Pos start = startPos();
    ast::TableSourcePtr source;
    if (atPunct("("))
        source = parenthesizedSource(start);
    else if (peek().kind == TokKind::Variable || atName())
        source = namedSource(start);
    else
        syntaxError();
    for (int levels = 1; (at("pivot") || at("unpivot")) && atPunct("(", 1); ++levels) {
        if (m_depth + levels > m_options.maxDepth)
            nestedTooDeeply();
        source = pivot(std::move(source));
    }
    return source;
}

ast::TableSourcePtr Parser::valuesSource(const ast::Pos& start)
{
    advance();
    ast::ValuesTable v;
    v.rows = valuesRows();
    expectPunct(")");
    sourceAlias(v.alias);
    v.columns = columnAliases();
    return makeSource(start, m_pos, std::move(v));
}

ast::TableSourcePtr Parser::derivedSource(const ast::Pos& start)
{
    auto source = std::make_unique<ast::TableSource>();
    source->pos = start;
    ast::DerivedTable& d = source->node.emplace<ast::DerivedTable>();
    advance();
    d.query = nestedQuery();
    expectPunct(")");
    sourceAlias(d.alias);
    if (!d.alias.text.empty())
        d.columns = columnAliases();
    finish(source->pos);
    return source;
}

ast::TableSourcePtr Parser::parenthesizedSource(const ast::Pos& start)
{
    if (at("values", 1))
        return valuesSource(start);
    if (atQueryStart())
        return derivedSource(start);
    // ( a JOIN b ON ... ): the join, its position covering the parentheses
    advance();
    ast::TableSourcePtr inner = tableSource();
    expectPunct(")");
    inner->pos.token = start.token;
    inner->pos.line = start.line;
    inner->pos.end = m_pos;
    return inner;
}

ast::TableSourcePtr Parser::namedSource(const ast::Pos& start)
{
    ast::ObjectName name = objectName(true);
    if (atPunct("(") && !name.variable && !legacyHintAhead()) {
        ast::TableFunction f;
        f.name = std::move(name);
        {
            Nest nest(*this);
            advance();
            if (!atPunct(")")) {
                do
                    f.args.push_back(expression());
                while (acceptPunct(","));
            }
            expectPunct(")");
        }
        sourceAlias(f.alias);
        if (!f.alias.text.empty())
            f.columns = columnAliases();
        return makeSource(start, m_pos, std::move(f));
    }
    ast::NamedTable t;
    t.name = std::move(name);
    if (legacyHintAhead()) {
        t.hints = tableHints();
        t.legacyHints = true;
    }
    sourceAlias(t.alias, &t.aliasAs);
    if (legacyHintAhead()) {
        t.hints = tableHints();
        t.legacyHints = true;
    } else if (at("with") && atPunct("(", 1)) {
        advance();
        t.hints = tableHints();
    }
    return makeSource(start, m_pos, std::move(t));
}

void Parser::sourceAlias(ast::Identifier& alias, bool* as)
{
    if (accept("as")) {
        alias = identifier();
        if (as)
            *as = true;
    } else if (atName()) {
        alias = identifier();
    }
}

std::vector<ast::Identifier> Parser::columnAliases()
{
    if (!atPunct("(") || legacyHintAhead())
        return {};
    return nameList();
}

bool Parser::legacyHintAhead() const
{
    static const std::set<std::string, std::less<>> hints = {
        "nolock",          "readuncommitted", "readcommitted",
        "repeatableread",  "serializable",    "holdlock",
        "updlock",         "xlock",           "tablock",
        "tablockx",        "paglock",         "rowlock",
        "readpast",        "nowait",          "index",
        "fastfirstrow",    "nounlock",        "forceseek",
        "keepidentity",    "keepdefaults",    "ignore_constraints",
        "ignore_triggers", "noexpand",        "forcescan"};
    return atPunct("(") && peek(1).kind == TokKind::Ident && hints.count(toLower(peek(1).text)) != 0;
}

std::vector<ast::TableHint> Parser::tableHints()
{
    std::vector<ast::TableHint> hints;
    expectPunct("(");
    do {
        ast::TableHint h;
        h.pos = startPos();
        h.name = word();
        if (acceptPunct("(")) {
            do {
                if (peek().kind == TokKind::Number) {
                    h.args.push_back(identifierAt(m_pos));
                    advance();
                } else {
                    h.args.push_back(word());
                }
            } while (acceptPunct(","));
            expectPunct(")");
        } else if (acceptPunct("=")) {
            h.args.push_back(word());
        }
        finish(h.pos);
        hints.push_back(std::move(h));
        acceptPunct(",");
    } while (!atPunct(")") && !atEnd());
    expectPunct(")");
    return hints;
}

std::vector<std::vector<ast::ExprPtr>> Parser::valuesRows()
{
    std::vector<std::vector<ast::ExprPtr>> rows;
    expect("values");
    do {
        expectPunct("(");
        std::vector<ast::ExprPtr> row;
        do
            row.push_back(expression());
        while (acceptPunct(","));
        expectPunct(")");
        rows.push_back(std::move(row));
    } while (acceptPunct(","));
    return rows;
}

ast::TableSourcePtr Parser::pivot(ast::TableSourcePtr source)
{
    const ast::Pos start = source->pos;
    const bool unpivot = at("unpivot");
    m_pos += 2;
    auto values = [&] {
        std::vector<ast::Identifier> names;
        expect("in");
        expectPunct("(");
        do
            names.push_back(identifier());
        while (acceptPunct(","));
        expectPunct(")");
        expectPunct(")");
        return names;
    };
    if (unpivot) {
        ast::Unpivot u;
        u.source = std::move(source);
        u.valueColumn = identifier();
        expect("for");
        u.nameColumn = identifier();
        u.columns = values();
        sourceAlias(u.alias);
        return makeSource(start, m_pos, std::move(u));
    }
    ast::Pivot p;
    p.source = std::move(source);
    p.aggregate = expression(Prec::Additive);
    expect("for");
    p.forColumn = expression(Prec::Additive);
    p.values = values();
    sourceAlias(p.alias);
    return makeSource(start, m_pos, std::move(p));
}

} // namespace sqlserver::parser
