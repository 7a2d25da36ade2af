// The parser: expressions and search conditions by precedence climbing. Operators of one precedence are
// read by a loop into one node, so that a long chain (1 + 1 + ...) costs no stack; what nests (a
// parenthesis, a prefix operator, NOT, a sub-query) counts a nesting level.
#include "sqlserver/parser/ParserImpl.h"

namespace sqlserver::parser {

namespace {

std::optional<ast::BinaryOp> binaryOp(const Token& t)
{
    if (t.kind != TokKind::Punct || t.text.size() != 1)
        return std::nullopt;
    switch (t.text[0]) {
    case '+':
        return ast::BinaryOp::Add;
    case '-':
        return ast::BinaryOp::Subtract;
    case '*':
        return ast::BinaryOp::Multiply;
    case '/':
        return ast::BinaryOp::Divide;
    case '%':
        return ast::BinaryOp::Modulo;
    case '&':
        return ast::BinaryOp::BitAnd;
    case '|':
        return ast::BinaryOp::BitOr;
    case '^':
        return ast::BinaryOp::BitXor;
    default:
        return std::nullopt;
    }
}

Prec precedenceOf(ast::BinaryOp op)
{
    return op == ast::BinaryOp::Multiply || op == ast::BinaryOp::Divide || op == ast::BinaryOp::Modulo
               ? Prec::Multiplicative
               : Prec::Additive;
}

std::optional<ast::CompareOp> compareOp(const Token& t)
{
    if (t.kind != TokKind::Punct)
        return std::nullopt;
    static const std::pair<const char*, ast::CompareOp> ops[] = {
        {"=", ast::CompareOp::Eq},  {"<>", ast::CompareOp::Ne},    {"!=", ast::CompareOp::NotEqual},
        {"<", ast::CompareOp::Lt},  {"<=", ast::CompareOp::Le},    {">", ast::CompareOp::Gt},
        {">=", ast::CompareOp::Ge}, {"!<", ast::CompareOp::NotLt}, {"!>", ast::CompareOp::NotGt}};
    for (const auto& [text, op] : ops)
        if (t.text == text)
            return op;
    return std::nullopt;
}

bool higher(Prec a, Prec b)
{
    return static_cast<int>(a) >= static_cast<int>(b);
}

Prec above(Prec p)
{
    return static_cast<Prec>(static_cast<int>(p) + 1);
}

} // namespace

ast::ExprPtr Parser::expression(Prec min)
{
    Nest nest(*this);
    return infix(prefix(min), min);
}

ast::ExprPtr Parser::prefix(Prec min)
{
    if (higher(Prec::Not, min) && at("not"))
        return notExpression();
    if (atPunct("-") || atPunct("+") || atPunct("~"))
        return unaryExpression();
    if (higher(Prec::Predicate, min) && at("exists"))
        return existsExpression();
    return primary();
}

ast::ExprPtr Parser::notExpression()
{
    ast::ExprPtr e;
    ast::Not& n = newExpr<ast::Not>(e, startPos());
    advance();
    n.operand = expression(Prec::Not);
    return done(std::move(e));
}

ast::ExprPtr Parser::unaryExpression()
{
    ast::ExprPtr e;
    ast::Unary& u = newExpr<ast::Unary>(e, startPos());
    const char c = peek().text[0];
    u.op = c == '-' ? ast::UnaryOp::Minus : c == '+' ? ast::UnaryOp::Plus : ast::UnaryOp::BitNot;
    advance();
    u.operand = expression(Prec::Unary);
    return done(std::move(e));
}

ast::ExprPtr Parser::existsExpression()
{
    ast::ExprPtr e;
    ast::Exists& x = newExpr<ast::Exists>(e, startPos());
    advance();
    expectPunct("(");
    x.query = nestedQuery();
    expectPunct(")");
    return done(std::move(e));
}

ast::ExprPtr Parser::infix(ast::ExprPtr left, Prec min)
{
    bool predicateRead = false; // comparisons and predicates do not chain: a = b = c is an error
    for (;;) {
        const Token& t = peek();
        if (const auto op = binaryOp(t); op && higher(precedenceOf(*op), min) && !predicateRead) {
            left = arithmeticChain(std::move(left), precedenceOf(*op));
            continue;
        }
        const bool predicateAhead = compareOp(t) || t.is("like") || t.is("between") || t.is("in") ||
                                    t.is("is") ||
                                    (t.is("not") && (at("like", 1) || at("between", 1) || at("in", 1)));
        if (predicateAhead && higher(Prec::Predicate, min) && !predicateRead) {
            left = predicate(std::move(left));
            predicateRead = true;
            continue;
        }
        if (t.is("and") && higher(Prec::And, min)) {
            left = logicalChain(std::move(left), true);
            continue;
        }
        if (t.is("or") && higher(Prec::Or, min)) {
            left = logicalChain(std::move(left), false);
            continue;
        }
        return left;
    }
}

ast::ExprPtr Parser::arithmeticChain(ast::ExprPtr left, Prec level)
{
    ast::ExprPtr e;
    ast::Binary& b = newExpr<ast::Binary>(e, left->pos);
    b.operands.push_back(std::move(left));
    for (;;) {
        const auto op = binaryOp(peek());
        if (!op || precedenceOf(*op) != level)
            break;
        advance();
        b.ops.push_back(*op);
        b.operands.push_back(expression(above(level)));
    }
    return done(std::move(e));
}

ast::ExprPtr Parser::logicalChain(ast::ExprPtr left, bool isAnd)
{
    ast::ExprPtr e;
    ast::Logical& l = newExpr<ast::Logical>(e, left->pos);
    l.op = isAnd ? ast::LogicalOp::And : ast::LogicalOp::Or;
    l.operands.push_back(std::move(left));
    while (accept(isAnd ? "and" : "or"))
        l.operands.push_back(expression(isAnd ? Prec::Not : Prec::And));
    return done(std::move(e));
}

ast::ExprPtr Parser::predicate(ast::ExprPtr left)
{
    ast::ExprPtr e;
    const ast::Pos start = left->pos;
    if (const auto op = compareOp(peek())) {
        advance();
        if (at("all") || at("any") || at("some")) {
            ast::QuantifiedComparison& q = newExpr<ast::QuantifiedComparison>(e, start);
            q.op = *op;
            q.quantifier = at("all")   ? ast::Quantifier::All
                           : at("any") ? ast::Quantifier::Any
                                       : ast::Quantifier::Some;
            advance();
            q.left = std::move(left);
            expectPunct("(");
            q.query = nestedQuery();
            expectPunct(")");
        } else {
            ast::Comparison& c = newExpr<ast::Comparison>(e, start);
            c.op = *op;
            c.left = std::move(left);
            c.right = expression(Prec::Additive);
        }
    } else if (accept("is")) {
        ast::IsNull& n = newExpr<ast::IsNull>(e, start);
        n.value = std::move(left);
        n.negated = accept("not");
        expect("null");
    } else {
        const bool negated = accept("not");
        if (accept("like")) {
            ast::Like& l = newExpr<ast::Like>(e, start);
            l.value = std::move(left);
            l.negated = negated;
            l.pattern = expression(Prec::Additive);
            if (accept("escape"))
                l.escape = expression(Prec::Additive);
        } else if (accept("between")) {
            ast::Between& b = newExpr<ast::Between>(e, start);
            b.value = std::move(left);
            b.negated = negated;
            b.low = expression(Prec::Additive);
            expect("and");
            b.high = expression(Prec::Additive);
        } else {
            expect("in");
            return inPredicate(std::move(left), negated);
        }
    }
    return done(std::move(e));
}

ast::ExprPtr Parser::inPredicate(ast::ExprPtr left, bool negated)
{
    ast::ExprPtr e;
    const ast::Pos start = left->pos;
    expectPunct("(");
    if (at("select")) {
        ast::InQuery& q = newExpr<ast::InQuery>(e, start);
        q.value = std::move(left);
        q.negated = negated;
        q.query = nestedQuery();
    } else {
        ast::InList& l = newExpr<ast::InList>(e, start);
        l.value = std::move(left);
        l.negated = negated;
        do
            l.items.push_back(expression());
        while (acceptPunct(","));
    }
    expectPunct(")");
    return done(std::move(e));
}

ast::ExprPtr Parser::primary()
{
    ast::ExprPtr e;
    switch (peek().kind) {
    case TokKind::String:
    case TokKind::Number:
        e = literal();
        break;
    case TokKind::Variable:
    case TokKind::SysVariable:
        e = variable();
        break;
    case TokKind::Punct:
        if (!atPunct("("))
            syntaxError();
        e = parenthesized();
        break;
    case TokKind::Ident:
    case TokKind::QuotedName:
        e = wordPrimary();
        break;
    case TokKind::End:
        syntaxError();
    }
    // Each COLLATE nests the value one level deeper in the tree: a long run counts.
    for (int levels = 1; at("collate"); ++levels) {
        if (m_depth + levels > m_options.maxDepth)
            nestedTooDeeply();
        e = collate(std::move(e));
    }
    return e;
}

ast::ExprPtr Parser::variable()
{
    const ast::Pos start = startPos();
    const Token& t = peek();
    advance();
    if (t.kind == TokKind::Variable)
        return makeExpr(start, ast::VariableRef{t.text});
    return makeExpr(start, ast::SystemVariable{t.text});
}

ast::ExprPtr Parser::collate(ast::ExprPtr value)
{
    const ast::Pos start = value->pos;
    advance();
    ast::Collate c{std::move(value), word()};
    return makeExpr(start, std::move(c));
}

ast::ExprPtr Parser::literal()
{
    const ast::Pos start = startPos();
    const Token& t = peek();
    ast::Literal l;
    l.token = m_pos;
    l.text = t.text;
    if (t.kind == TokKind::String) {
        l.kind = ast::LiteralKind::String;
        l.national = t.national;
    } else if (t.text.rfind("0x", 0) == 0) {
        l.kind = ast::LiteralKind::Binary;
    } else {
        l.kind = t.money ? ast::LiteralKind::Money : ast::LiteralKind::Number;
    }
    advance();
    return makeExpr(start, std::move(l));
}

ast::ExprPtr Parser::parenthesized()
{
    const ast::Pos start = startPos();
    expectPunct("(");
    if (at("select"))
        return subquery(start);
    ast::ExprPtr inner = expression();
    if (inner->as<ast::Subquery>() && (at("union") || at("except") || at("intersect") || at("order")))
        return continueSubquery(std::move(inner), start);
    expectPunct(")");
    // The parentheses are the expression's own: its position covers them.
    inner->pos.token = start.token;
    inner->pos.line = start.line;
    inner->pos.end = m_pos;
    return inner;
}

ast::ExprPtr Parser::subquery(const ast::Pos& start)
{
    ast::ExprPtr e;
    ast::Subquery& q = newExpr<ast::Subquery>(e, start);
    q.query = nestedQuery();
    expectPunct(")");
    return done(std::move(e));
}

ast::ExprPtr Parser::continueSubquery(ast::ExprPtr first, const ast::Pos& start)
{
    // ((select ...) union (select ...)): the sub-query was the first operand of a query
    ast::ExprPtr e;
    ast::Subquery& q = newExpr<ast::Subquery>(e, start);
    q.query = continueQuery(std::move(first->as<ast::Subquery>()->query), first->pos);
    expectPunct(")");
    return done(std::move(e));
}

ast::ExprPtr Parser::wordPrimary()
{
    const ast::Pos start = startPos();
    const Token& t = peek();
    if (t.kind == TokKind::Ident) {
        if (t.is("null")) {
            ast::Literal l;
            l.kind = ast::LiteralKind::Null;
            l.text = t.text;
            l.token = m_pos;
            advance();
            return makeExpr(start, std::move(l));
        }
        if (t.is("case"))
            return caseExpression();
        if ((t.is("cast") || t.is("try_cast")) && atPunct("(", 1))
            return castCall(start);
        if ((t.is("convert") || t.is("try_convert")) && atPunct("(", 1))
            return convertCall(start);
        if (t.is("next") && at("value", 1) && at("for", 2))
            return nextValueFor();
        if (t.text.size() > 1 && t.text[0] == '$') {
            ast::PseudoColumn p{toLower(t.text)};
            advance();
            return makeExpr(start, std::move(p));
        }
        if (t.is("current_timestamp") || t.is("current_user") || t.is("session_user") ||
            t.is("system_user") || (t.is("user") && !atPunct("(", 1))) {
            ast::FunctionCall call;
            call.name.pos = start;
            call.name.parts.push_back(identifierAt(m_pos));
            call.niladic = true;
            advance();
            finish(call.name.pos);
            return makeExpr(start, std::move(call));
        }
        if (t.is("default")) {
            advance();
            return makeExpr(start, ast::DefaultValue{});
        }
    }
    return columnOrCall();
}

ast::ExprPtr Parser::columnOrCall()
{
    const ast::Pos start = startPos();
    const Token& t = peek();
    // LEFT, RIGHT and a few other reserved words are also functions.
    static const char* const reservedFunctions[] = {"left",   "right",  "coalesce",
                                                    "nullif", "update", "identity"};
    bool reservedCall = false;
    if (t.kind == TokKind::Ident && isReserved(t) && atPunct("(", 1))
        for (const char* f : reservedFunctions)
            reservedCall = reservedCall || t.is(f);
    if (!reservedCall && !atName())
        syntaxError();
    ast::ObjectName name;
    name.pos = start;
    name.parts.push_back(identifierAt(m_pos));
    advance();
    // After a dot any word is a name: c.precision, t.key.
    while (atPunct(".") && (peek(1).kind == TokKind::Ident || peek(1).kind == TokKind::QuotedName) &&
           name.parts.size() < 4) {
        advance();
        name.parts.push_back(identifierAt(m_pos));
        advance();
    }
    finish(name.pos);
    if (atPunct("(") && name.parts.size() <= 3)
        return functionCall(std::move(name), start);
    if (reservedCall || atPunct("."))
        syntaxError();
    ast::ColumnRef c{std::move(name.parts)};
    return makeExpr(start, std::move(c));
}

bool Parser::atExpressionStart() const
{
    const Token& t = peek();
    switch (t.kind) {
    case TokKind::String:
    case TokKind::Number:
    case TokKind::Variable:
    case TokKind::SysVariable:
    case TokKind::QuotedName:
        return true;
    case TokKind::Punct:
        return t.isPunct("(") || t.isPunct("-") || t.isPunct("+") || t.isPunct("~");
    case TokKind::Ident:
        return !isReserved(t) || t.is("null") || t.is("case") || t.is("convert") || t.is("coalesce") ||
               t.is("nullif") || t.is("try_convert") || t.is("current_timestamp") || t.is("current_user") ||
               t.is("session_user") || t.is("system_user") || t.is("user") ||
               ((t.is("left") || t.is("right")) && atPunct("(", 1));
    case TokKind::End:
        return false;
    }
    return false;
}

std::optional<ast::AssignOp> Parser::compoundAhead(size_t ahead) const
{
    const Token& t = peek(ahead);
    if (t.kind != TokKind::Punct || t.text.size() != 1 || !peek(ahead + 1).isPunct("="))
        return std::nullopt;
    switch (t.text[0]) {
    case '+':
        return ast::AssignOp::Add;
    case '-':
        return ast::AssignOp::Subtract;
    case '*':
        return ast::AssignOp::Multiply;
    case '/':
        return ast::AssignOp::Divide;
    case '%':
        return ast::AssignOp::Modulo;
    case '&':
        return ast::AssignOp::BitAnd;
    case '|':
        return ast::AssignOp::BitOr;
    case '^':
        return ast::AssignOp::BitXor;
    default:
        return std::nullopt;
    }
}

} // namespace sqlserver::parser
