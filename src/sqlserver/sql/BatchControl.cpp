// The batch parser: IF, BEGIN ... END, TRY ... CATCH and THROW, WHILE, transactions, WAITFOR, PRINT
// and USE.
#include "sqlserver/sql/BatchParser.h"

namespace sqlserver {

void BatchParser::useStatement(Stmt& s)
{
    next();
    s.kind = Stmt::Use;
    s.name = name();
}

void BatchParser::ifStatement(Stmt& s)
{
    next();
    s.kind = Stmt::If;
    s.exprPos = expression();
    s.body.push_back(statement());
    while (peek().isPunct(";"))
        ++m_pos;
    if (accept("else"))
        s.body.push_back(statement());
}

void BatchParser::beginStatement(Stmt& s)
{
    next();
    if (accept("tran") || accept("transaction")) {
        s.kind = Stmt::BeginTran;
        if (peek().kind == TokKind::Ident && !isStatementStart(peek()))
            ++m_pos;
    } else if (accept("try")) {
        // BEGIN TRY ... END TRY, then at once BEGIN CATCH ... END CATCH
        s.kind = Stmt::TryCatch;
        Stmt tryBlock, catchBlock;
        tryBlock.kind = catchBlock.kind = Stmt::Block;
        tryBlock.pos = m_pos;
        statements(tryBlock.body, true);
        expect("end");
        expect("try");
        while (peek().isPunct(";"))
            ++m_pos;
        expect("begin");
        expect("catch");
        catchBlock.pos = m_pos;
        ++m_catches;
        statements(catchBlock.body, true);
        --m_catches;
        expect("end");
        expect("catch");
        s.body.push_back(std::move(tryBlock));
        s.body.push_back(std::move(catchBlock));
    } else if (peek().is("catch") || peek().is("distributed")) {
        unsupported("BEGIN " + toLower(peek().text));
    } else {
        s.kind = Stmt::Block;
        statements(s.body, true);
        expect("end");
    }
}

void BatchParser::endTranStatement(Stmt& s)
{
    const bool commit = next().is("commit");
    s.kind = commit ? Stmt::CommitTran : Stmt::RollbackTran;
    if (accept("tran") || accept("transaction") || accept("work")) {
        if ((peek().kind == TokKind::Ident && !isStatementStart(peek())) ||
            peek().kind == TokKind::QuotedName || peek().kind == TokKind::Variable)
            s.name = toLower(next().text); // a transaction's or savepoint's name
    }
}

void BatchParser::saveStatement(Stmt& s)
{
    next();
    if (!accept("tran") && !accept("transaction"))
        syntaxError();
    s.kind = Stmt::SaveTran;
    s.name = toLower(name());
}

void BatchParser::waitforStatement(Stmt& s)
{
    next();
    if (!accept("delay"))
        unsupported("WAITFOR other than DELAY");
    s.kind = Stmt::WaitFor;
    s.exprPos = expression();
}

void BatchParser::printStatement(Stmt& s)
{
    next();
    s.kind = Stmt::Print;
    s.exprPos = expression();
}

void BatchParser::whileStatement(Stmt& s)
{
    m_keep = false; // the body runs again after itself
    next();
    s.kind = Stmt::While;
    s.exprPos = expression();
    ++m_loops;
    s.body.push_back(statement());
    --m_loops;
}

void BatchParser::throwStatement(Stmt& s)
{
    next();
    s.kind = Stmt::Throw;
    if (peek().kind == TokKind::End || peek().isPunct(";") || peek().is("end") || isStatementStart(peek())) {
        if (m_catches == 0)
            throw SqlError(10704, 15,
                           "To rethrow an error, a THROW statement must be used inside a CATCH block.");
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (i)
            expectPunct(",");
        s.args.push_back(expression());
    }
}

void BatchParser::loopJumpStatement(Stmt& s)
{
    s.kind = next().is("break") ? Stmt::Break : Stmt::Continue;
}

} // namespace sqlserver
