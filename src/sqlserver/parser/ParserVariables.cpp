// The parser: DECLARE of variables, table variables and cursors; SET of variables and options; OPEN,
// CLOSE, DEALLOCATE and FETCH.
#include "sqlserver/parser/ParserImpl.h"

namespace sqlserver::parser {

void Parser::declareStatement(ast::Statement& s)
{
    expect("declare");
    if (peek().kind != TokKind::Variable) {
        if (atName() && (at("cursor", 1) || at("insensitive", 1) || at("scroll", 1))) {
            declareCursor(s);
            return;
        }
        syntaxError();
    }
    ast::Declare d;
    do {
        if (peek().kind != TokKind::Variable)
            syntaxError();
        ast::VariableDecl v;
        v.pos = startPos();
        v.name = peek().text;
        advance();
        accept("as");
        if (accept("table")) {
            v.table = tableDefinition();
        } else if (accept("cursor")) {
            v.cursor = true;
        } else {
            v.type = dataType();
            if (acceptPunct("="))
                v.init = expression();
        }
        finish(v.pos);
        d.variables.push_back(std::move(v));
    } while (acceptPunct(","));
    s.node = std::move(d);
}

void Parser::declareCursor(ast::Statement& s)
{
    ast::DeclareCursor c;
    c.name = identifier();
    cursorDefinition(c);
    s.node = std::move(c);
}

void Parser::cursorDefinition(ast::DeclareCursor& c)
{
    while (!accept("cursor")) {
        if (accept("insensitive"))
            c.insensitive = true;
        else if (accept("scroll"))
            c.scroll = true;
        else
            syntaxError();
    }
    static const char* const options[] = {"local",     "global",       "forward_only", "scroll",
                                          "static",    "keyset",       "dynamic",      "fast_forward",
                                          "read_only", "scroll_locks", "optimistic",   "type_warning"};
    for (bool more = true; more;) {
        more = false;
        for (const char* o : options)
            if (accept(o)) {
                c.options.emplace_back(o);
                more = true;
            }
    }
    expect("for");
    c.query = queryExpression();
    if (accept("for")) {
        if (accept("read")) {
            expect("only");
            c.forWhat = ast::CursorFor::ReadOnly;
        } else {
            expect("update");
            c.forWhat = ast::CursorFor::Update;
            if (accept("of")) {
                do
                    c.updateColumns.push_back(identifier());
                while (acceptPunct(","));
            }
        }
    }
}

void Parser::setStatement(ast::Statement& s)
{
    expect("set");
    if (peek().kind != TokKind::Variable) {
        setOption(s);
        return;
    }
    if (atPunct("=", 1) && (at("cursor", 2) || at("insensitive", 2) || at("scroll", 2))) {
        // SET @c = CURSOR ... FOR select: the cursor variable's cursor
        ast::DeclareCursor c;
        c.name = {peek().text, false, m_pos};
        m_pos += 2;
        cursorDefinition(c);
        s.node = std::move(c);
        return;
    }
    ast::SetVariable v;
    v.variable = peek().text;
    advance();
    if (const auto op = compoundAhead(0)) {
        v.op = *op;
        m_pos += 2;
    } else {
        expectPunct("=");
    }
    v.value = expression();
    s.node = std::move(v);
}

void Parser::setOption(ast::Statement& s)
{
    if (accept("identity_insert")) {
        ast::SetIdentityInsert i;
        i.table = objectName();
        if (accept("on"))
            i.on = true;
        else
            expect("off");
        s.node = std::move(i);
        return;
    }
    if (at("transaction")) {
        advance();
        expect("isolation");
        expect("level");
        ast::SetTransactionIsolation t;
        if (accept("read")) {
            if (!at("committed") && !at("uncommitted"))
                syntaxError();
            t.level = "read " + toLower(peek().text);
            advance();
        } else if (accept("repeatable")) {
            expect("read");
            t.level = "repeatable read";
        } else if (at("snapshot") || at("serializable")) {
            t.level = toLower(peek().text);
            advance();
        } else {
            syntaxError();
        }
        s.node = std::move(t);
        return;
    }
    ast::SetOption o;
    const bool statistics = accept("statistics");
    do
        o.options.push_back((statistics ? "statistics " : "") + toLower(word().text));
    while (acceptPunct(","));
    if (accept("on")) {
        o.kind = ast::SetValueKind::On;
    } else if (accept("off")) {
        o.kind = ast::SetValueKind::Off;
    } else if (peek().kind == TokKind::Number || peek().kind == TokKind::String ||
               peek().kind == TokKind::Variable || atPunct("-")) {
        o.kind = ast::SetValueKind::Value;
        o.value = expression(Prec::Unary);
    } else if (atName()) {
        o.kind = ast::SetValueKind::Word;
        o.word = identifier();
    }
    s.node = std::move(o);
}

ast::CursorName Parser::cursorName()
{
    ast::CursorName c;
    if (at("global") && (atName(1) || peek(1).kind == TokKind::Variable)) {
        c.global = true;
        advance();
    }
    if (peek().kind == TokKind::Variable) {
        c.variable = true;
        c.name = identifierAt(m_pos);
        advance();
    } else {
        c.name = identifier();
    }
    return c;
}

void Parser::cursorCommand(ast::Statement& s)
{
    const bool open = at("open"), close = at("close");
    advance();
    const ast::CursorName c = cursorName();
    if (open)
        s.node = ast::OpenCursor{c};
    else if (close)
        s.node = ast::CloseCursor{c};
    else
        s.node = ast::DeallocateCursor{c};
}

void Parser::fetchStatement(ast::Statement& s)
{
    expect("fetch");
    ast::FetchCursor f;
    static const std::pair<const char*, ast::FetchOrientation> orientations[] = {
        {"next", ast::FetchOrientation::Next},         {"prior", ast::FetchOrientation::Prior},
        {"first", ast::FetchOrientation::First},       {"last", ast::FetchOrientation::Last},
        {"absolute", ast::FetchOrientation::Absolute}, {"relative", ast::FetchOrientation::Relative}};
    for (const auto& [w, o] : orientations) {
        const bool counted = o == ast::FetchOrientation::Absolute || o == ast::FetchOrientation::Relative;
        if (at(w) &&
            (counted ? !at("from", 1) && !at("into", 1) && peek(1).kind != TokKind::End : at("from", 1))) {
            advance();
            f.orientation = o;
            if (counted)
                f.offset = expression(Prec::Additive);
            expect("from");
            break;
        }
    }
    if (f.orientation == ast::FetchOrientation::None)
        accept("from");
    f.cursor = cursorName();
    if (accept("into")) {
        do {
            if (peek().kind != TokKind::Variable)
                syntaxError();
            f.into.push_back(peek().text);
            advance();
        } while (acceptPunct(","));
    }
    s.node = std::move(f);
}

} // namespace sqlserver::parser
