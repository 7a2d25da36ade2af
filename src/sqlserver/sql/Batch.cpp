#include "sqlserver/sql/Batch.h"
#include "sqlserver/sql/catalog/SystemProcedures.h"

#include "sqlserver/sql/Translator.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace sqlserver {

namespace {

class BatchParser
{
public:
    BatchParser(const std::vector<Token>& toks, const std::map<std::string, DeclaredVariable>& declared,
                const TranslateContext* runContext)
        : m_toks(toks), m_declared(declared), m_keep(runContext != nullptr)
    {
        for (const auto& [name, v] : declared)
            m_vars[name] = v.ty;
        m_ctx.variableType = [this](const std::string& n) -> std::optional<Ty> {
            const auto it = m_vars.find(n);
            return it == m_vars.end() ? std::nullopt : std::optional<Ty>(it->second);
        };
        m_ctx.tableVariable = [this](const std::string& n) { return m_tableVars.count(n) != 0; };
        if (runContext) {
            // The batch's own variables as the run will have declared them.
            m_runCtx = *runContext;
            m_runCtx.variableType = m_ctx.variableType;
            m_runCtx.tableVariable = m_ctx.tableVariable;
            m_runCtx.variableIsInt = [this](const std::string& n) {
                const auto it = m_declared.find(n);
                return it != m_declared.end() && it->second.isInt;
            };
            m_runCtx.variableSqlType = [this](const std::string& n) {
                const auto it = m_declared.find(n);
                return it == m_declared.end() ? SqlType{} : it->second.type;
            };
        }
    }

    void statements(std::vector<Stmt>& out, bool inBlock)
    {
        for (;;) {
            while (peek().isPunct(";"))
                ++m_pos;
            if (peek().kind == TokKind::End) {
                if (inBlock)
                    syntaxError();
                return;
            }
            if (inBlock && peek().is("end"))
                return;
            out.push_back(statement());
        }
    }

private:
    const Token& peek(size_t ahead = 0) const { return m_toks[std::min(m_pos + ahead, m_toks.size() - 1)]; }
    const Token& next()
    {
        const Token& t = peek();
        if (m_pos < m_toks.size() - 1)
            ++m_pos;
        return t;
    }
    bool accept(std::string_view w)
    {
        if (!peek().is(w))
            return false;
        ++m_pos;
        return true;
    }
    void expect(std::string_view w)
    {
        if (!accept(w))
            syntaxError();
    }
    void expectPunct(std::string_view p)
    {
        if (!peek().isPunct(p))
            syntaxError();
        ++m_pos;
    }
    [[noreturn]] void syntaxError() const
    {
        Translator t(m_toks, m_pos, m_ctx);
        t.statement(); // raises "Incorrect syntax near ..." for the token at hand
        throw SqlError(errors::kIncorrectSyntax, "Incorrect syntax near '" + peek().text + "'.");
    }
    [[noreturn]] void unsupported(const std::string& what) const
    {
        throw SqlError(errors::kNotSupported, "The local instance does not support " + what + " (line " +
                                                  std::to_string(peek().line) + ").");
    }
    std::string name()
    {
        const Token& t = next();
        if (t.kind != TokKind::Ident && t.kind != TokKind::QuotedName) {
            --m_pos;
            syntaxError();
        }
        return t.text;
    }
    // A name or a string: "modify file (name = x)" takes both.
    std::string nameOrString()
    {
        if (peek().kind == TokKind::String)
            return next().text;
        return name();
    }
    // Skips an expression, checking its syntax; returns where it began.
    size_t expression()
    {
        const size_t at = m_pos;
        Translator t(m_toks, m_pos, m_ctx);
        t.expression();
        m_pos = t.pos();
        return at;
    }
    // Reads WITH options up to MOVE or REPLACE: STATS [= n] is kept in s; INIT, FORMAT, NOUNLOAD,
    // RECOVERY and the like carry no meaning here.
    void withOptions(Stmt& s)
    {
        for (;;) {
            if (peek().kind == TokKind::Ident && !peek().is("move") && !peek().is("replace") &&
                (peek(1).isPunct(",") || peek(1).isPunct("=") || peek(1).kind == TokKind::End ||
                 peek(1).isPunct(";") || isStatementStart(peek(1)))) {
                const bool stats = peek().is("stats");
                ++m_pos;
                if (stats)
                    s.stats = 10;
                if (peek().isPunct("=")) {
                    ++m_pos;
                    if (stats && peek().kind == TokKind::Number)
                        s.stats = std::clamp(std::atoi(peek().text.c_str()), 1, 100);
                    expression();
                }
            } else {
                return;
            }
            if (!peek().isPunct(","))
                return;
            ++m_pos;
        }
    }
    static bool isStatementStart(const Token& t)
    {
        static const char* const words[] = {
            "select", "insert",  "update",    "delete",     "create",  "drop",     "alter",
            "use",    "declare", "set",       "if",         "begin",   "commit",   "rollback",
            "backup", "restore", "print",     "exec",       "execute", "truncate", "end",
            "return", "while",   "raiserror", "goto",       "waitfor", "dbcc",     "checkpoint",
            "open",   "close",   "fetch",     "deallocate", "save",    "throw"};
        for (const char* w : words)
            if (t.is(w))
                return true;
        return false;
    }

    Stmt statement()
    {
        if (++m_depth > 200)
            throw SqlError(
                errors::kNestedTooDeeply,
                "Some part of your SQL statement is nested too deeply. Rewrite the query or break it "
                "up into smaller queries.");
        struct Leave
        {
            int& d;
            ~Leave() { --d; }
        } leave{m_depth};
        Stmt s;
        s.pos = m_pos;
        s.line = peek().line;
        const Token& t = peek();
        if (t.is("use"))
            useStatement(s);
        else if (t.is("declare"))
            declareStatement(s);
        else if (t.is("set"))
            setStatement(s);
        else if (t.is("if"))
            ifStatement(s);
        else if (t.is("begin"))
            beginStatement(s);
        else if (t.is("commit") || t.is("rollback"))
            endTranStatement(s);
        else if (t.is("create") && peek(1).is("database"))
            createDatabaseStatement(s);
        else if (t.is("create") && peek(1).is("type"))
            createTypeStatement(s);
        else if ((t.is("exec") || t.is("execute")) && peek(1).is("sp_addtype"))
            addTypeStatement(s);
        else if ((t.is("create") || t.is("alter")) && (peek(1).is("proc") || peek(1).is("procedure")))
            procedureStatement(s);
        else if (t.is("drop") && (peek(1).is("proc") || peek(1).is("procedure")))
            dropProcedureStatement(s);
        else if ((t.is("create") || t.is("alter")) && peek(1).is("trigger"))
            triggerStatement(s);
        else if ((t.is("create") || t.is("alter")) && peek(1).is("function"))
            functionStatement(s);
        else if (t.is("drop") && peek(1).is("function")) {
            m_pos += 2;
            s.kind = Stmt::DropFunction;
            s.name = lastNamePart();
        } else if (t.is("drop") && peek(1).is("trigger"))
            dropTriggerStatement(s);
        else if (t.is("return"))
            returnStatement(s);
        else if (t.is("drop") && peek(1).is("database"))
            dropDatabaseStatement(s);
        else if (t.is("backup"))
            backupStatement(s);
        else if (t.is("restore"))
            restoreStatement(s);
        else if (t.is("alter") && !peek(1).is("table") && !peek(1).is("view"))
            alterDatabaseStatement(s);
        else if (t.is("print"))
            printStatement(s);
        else if ((t.is("exec") || t.is("execute")) && systemProcedureAhead())
            systemProcedureStatement(s);
        else if (m_pos == 0 && t.kind == TokKind::Ident && systemProcedureTokens(0) != 0)
            systemProcedureStatement(s, false);
        else if (t.is("exec") || t.is("execute"))
            execStatement(s);
        else if (t.is("while"))
            whileStatement(s);
        else if ((t.is("break") || t.is("continue")) && m_loops > 0)
            loopJumpStatement(s);
        else if (t.is("checkpoint"))
            noOperation(s);
        else if (t.is("update") && peek(1).is("statistics"))
            updateStatistics(s);
        else if (t.is("dbcc"))
            dbccStatement(s);
        else if (t.is("raiserror"))
            raiserrorStatement(s);
        else if (t.is("throw"))
            throwStatement(s);
        else if (t.is("open") && peek(1).kind != TokKind::End)
            cursorCommand(s, Stmt::OpenCursor);
        else if (t.is("close") && peek(1).kind != TokKind::End)
            cursorCommand(s, Stmt::CloseCursor);
        else if (t.is("deallocate"))
            cursorCommand(s, Stmt::DeallocateCursor);
        else if (t.is("fetch"))
            fetchStatement(s);
        else if (t.is("save") && (peek(1).is("tran") || peek(1).is("transaction")))
            saveStatement(s);
        else if (t.is("waitfor"))
            waitforStatement(s);
        else if (t.is("goto")) {
            next();
            s.kind = Stmt::Goto;
            s.name = toLower(name());
            m_gotos.emplace_back(s.name, m_toks[m_pos - 1].text);
        } else if (t.kind == TokKind::Ident && peek(1).isPunct(":") && !isStatementStart(t)) {
            s.kind = Stmt::Label;
            s.name = toLower(next().text);
            next();
            if (!m_labels.insert(s.name).second)
                throw SqlError(132, 15,
                               "The label '" + t.text +
                                   "' has already been declared. Label names must be unique within a query "
                                   "batch or stored procedure.");
        } else if (t.is("merge") || t.is("grant") || t.is("revoke") || t.is("deny") || t.is("dbcc") ||
                   t.is("checkpoint") || t.is("kill") || t.is("shutdown") || t.is("bulk"))
            unsupported("the " + toUpper(t.text) + " statement");
        else
            sqlStatement(s);
        // What runs after a statement that may change the database in use, a definition, the flow or
        // the transaction is translated when it runs.
        switch (s.kind) {
        case Stmt::Sql:
        case Stmt::Declare:
        case Stmt::SetVariable:
        case Stmt::SetOption:
        case Stmt::Print:
        case Stmt::If:
        case Stmt::Block:
        case Stmt::Raiserror:
        case Stmt::Return:
            break;
        default:
            m_keep = false;
        }
        return s;
    }

    // Statements that have nothing to do on this instance: an empty block.
    void noOperation(Stmt& s)
    {
        next();
        s.kind = Stmt::Block;
    }

    // UPDATE STATISTICS table [index | (index, ...)] [WITH options]: the engine keeps no statistics to
    // update.
    void updateStatistics(Stmt& s)
    {
        m_pos += 2;
        s.kind = Stmt::Block;
        lastNamePart();
        if (peek().isPunct("(")) {
            while (!peek().isPunct(")") && peek().kind != TokKind::End)
                ++m_pos;
            expectPunct(")");
        } else if ((peek().kind == TokKind::Ident || peek().kind == TokKind::QuotedName) &&
                   !isStatementStart(peek()) && !peek().is("with")) {
            ++m_pos;
        }
        if (accept("with"))
            while (peek().kind != TokKind::End && !peek().isPunct(";") && !isStatementStart(peek()))
                ++m_pos;
    }

    // DBCC command [( argument, ... )] [WITH option, ...]
    void dbccStatement(Stmt& s)
    {
        next();
        s.kind = Stmt::Dbcc;
        s.name = toLower(name());
        if (s.name != "checkident")
            unsupported("DBCC " + toUpper(s.name));
        if (peek().isPunct("(")) {
            ++m_pos;
            if (!peek().isPunct(")")) {
                do {
                    s.args.push_back(m_pos);
                    if (peek().kind == TokKind::Ident || peek().kind == TokKind::QuotedName)
                        ++m_pos; // a name or a word (RESEED, NORESEED)
                    else
                        expression();
                } while (peek().isPunct(",") && (++m_pos, true));
            }
            expectPunct(")");
        }
        skipWithOptions();
    }

    // RAISERROR (message | number | @variable, severity, state [, argument ...]) [WITH LOG | NOWAIT |
    // SETERROR]
    void raiserrorStatement(Stmt& s)
    {
        next();
        s.kind = Stmt::Raiserror;
        expectPunct("(");
        s.exprPos = expression();
        while (peek().isPunct(",")) {
            ++m_pos;
            s.args.push_back(expression());
        }
        expectPunct(")");
        if (s.args.size() < 2)
            syntaxError();
        skipWithOptions();
    }

    // CREATE | ALTER <what> name, the head of every module's statement, which must open its batch.
    void moduleHead(Stmt& s, Stmt::Kind kind, const char* what)
    {
        const bool alter = peek().is("alter");
        firstInBatch(std::string(alter ? "ALTER " : "CREATE ") + what);
        m_pos += 2;
        s.kind = kind;
        s.replace = alter;
        s.name = lastNamePart();
    }

    // WITH option, ... (ENCRYPTION, EXECUTE AS, NO_INFOMSGS, NOWAIT ...): options this instance takes
    // and passes over.
    void skipWithOptions()
    {
        if (accept("with"))
            do
                name();
            while (peek().isPunct(",") && (++m_pos, true));
    }

    // CREATE VIEW, PROCEDURE, TRIGGER and FUNCTION take the whole batch.
    void firstInBatch(const std::string& what) const
    {
        for (size_t i = 0; i < m_pos; ++i)
            if (!m_toks[i].isPunct(";"))
                throw SqlError(111, 15, "'" + what + "' must be the first statement in a query batch.");
    }

    // CREATE | ALTER PROC[EDURE] name [;n] [(] @p type [VARYING] [= default] [OUT[PUT]] [READONLY], ... [)]
    // [WITH option, ...] [FOR REPLICATION] AS statements: the rest of the batch is the body.
    void procedureStatement(Stmt& s)
    {
        moduleHead(s, Stmt::CreateProcedure, "PROCEDURE");
        if (peek().isPunct(";") && peek(1).kind == TokKind::Number)
            m_pos += 2;
        const bool parenthesized = peek().isPunct("(");
        if (parenthesized)
            ++m_pos;
        while (peek().kind == TokKind::Variable) {
            Stmt::Variable v;
            v.name = toLower(next().text);
            accept("as");
            v.typePos = m_pos;
            Translator tt(m_toks, m_pos, m_ctx);
            const Ty ty = tt.dataType();
            m_pos = tt.pos();
            accept("varying");
            if (peek().isPunct("=")) {
                ++m_pos;
                v.initPos = expression();
            }
            v.output = accept("output") || accept("out");
            accept("readonly");
            m_vars[v.name] = ty;
            s.variables.push_back(v);
            if (!peek().isPunct(","))
                break;
            ++m_pos;
        }
        if (parenthesized)
            expectPunct(")");
        skipWithOptions();
        if (accept("for"))
            expect("replication");
        expect("as");
        statements(s.body, false);
    }

    // CREATE | ALTER TRIGGER name ON table [WITH option, ...] {FOR | AFTER | INSTEAD OF} {INSERT | UPDATE |
    // DELETE} [, ...] [WITH APPEND] [NOT FOR REPLICATION] AS statements: the rest of the batch is the body.
    void triggerStatement(Stmt& s)
    {
        moduleHead(s, Stmt::CreateTrigger, "TRIGGER");
        expect("on");
        if (peek().is("database") || peek().is("all"))
            unsupported("DDL triggers");
        s.table = lastNamePart();
        skipWithOptions();
        if (accept("instead")) {
            expect("of");
            s.insteadOf = true;
        } else if (!accept("after")) {
            expect("for");
        }
        do {
            if (accept("insert"))
                s.events |= Stmt::OnInsert;
            else if (accept("update"))
                s.events |= Stmt::OnUpdate;
            else if (accept("delete"))
                s.events |= Stmt::OnDelete;
            else
                syntaxError();
        } while (peek().isPunct(",") && (++m_pos, true));
        if (accept("with"))
            expect("append");
        if (accept("not")) {
            expect("for");
            expect("replication");
        }
        expect("as");
        statements(s.body, false);
    }

    // CREATE | ALTER FUNCTION name ([@p type [= default] [READONLY], ...]) RETURNS type [WITH option, ...]
    // [AS] BEGIN statements END: a scalar function.
    void functionStatement(Stmt& s)
    {
        moduleHead(s, Stmt::CreateFunction, "FUNCTION");
        expectPunct("(");
        while (peek().kind == TokKind::Variable) {
            Stmt::Variable v;
            v.name = toLower(next().text);
            accept("as");
            v.typePos = m_pos;
            Translator tt(m_toks, m_pos, m_ctx);
            const Ty ty = tt.dataType();
            m_pos = tt.pos();
            if (peek().isPunct("=")) {
                ++m_pos;
                v.initPos = expression();
            }
            accept("readonly");
            m_vars[v.name] = ty;
            s.variables.push_back(v);
            if (!peek().isPunct(","))
                break;
            ++m_pos;
        }
        expectPunct(")");
        expect("returns");
        if (peek().is("table") || peek().kind == TokKind::Variable)
            unsupported("table-valued functions");
        s.exprPos = m_pos;
        Translator tt(m_toks, m_pos, m_ctx);
        tt.dataType();
        m_pos = tt.pos();
        if (accept("with"))
            do
                name(); // SCHEMABINDING, ENCRYPTION
            while (peek().isPunct(",") && (++m_pos, true));
        accept("as");
        if (!peek().is("begin"))
            syntaxError();
        s.body.push_back(statement());
        while (peek().isPunct(";"))
            ++m_pos;
        if (peek().kind != TokKind::End)
            syntaxError();
    }

    void dropTriggerStatement(Stmt& s)
    {
        m_pos += 2;
        s.kind = Stmt::DropTrigger;
        s.name = lastNamePart();
        if (peek().isPunct(","))
            unsupported("DROP TRIGGER of several triggers in one statement");
    }

    // [db.][schema.]name: the name
    std::string lastNamePart()
    {
        std::string n = name();
        while (peek().isPunct(".")) {
            ++m_pos;
            if (!peek().isPunct("."))
                n = name();
        }
        return n;
    }

    void dropProcedureStatement(Stmt& s)
    {
        m_pos += 2;
        s.kind = Stmt::DropProcedure;
        s.name = lastNamePart();
        if (peek().isPunct(","))
            unsupported("DROP PROCEDURE of several procedures in one statement");
    }

    void returnStatement(Stmt& s)
    {
        next();
        s.kind = Stmt::Return;
        if (peek().kind != TokKind::End && !peek().isPunct(";") && !isStatementStart(peek()) &&
            !peek().is("else"))
            s.exprPos = expression();
    }

    // EXEC[UTE] [@ret =] name [[@parameter =] value [OUTPUT] | DEFAULT, ...], or EXEC (text)
    void execStatement(Stmt& s)
    {
        next();
        if (peek().isPunct("(")) {
            s.kind = Stmt::ExecText;
            s.exprPos = expression();
            return;
        }
        s.kind = Stmt::Exec;
        if (peek().kind == TokKind::Variable && peek(1).isPunct("=")) {
            s.newName = toLower(next().text);
            if (!m_vars.count(s.newName))
                throw SqlError(errors::kMustDeclareVariable,
                               "Must declare the scalar variable \"@" + m_toks[m_pos - 1].text + "\".");
            ++m_pos;
        }
        s.name = lastNamePart();
        if (peek().isPunct(";") && peek(1).kind == TokKind::Number)
            m_pos += 2;
        if (peek().kind == TokKind::End || peek().isPunct(";") || isStatementStart(peek()))
            return;
        do {
            Stmt::Variable a;
            if (peek().kind == TokKind::Variable && peek(1).isPunct("=")) {
                a.name = next().text; // as written: messages name it so
                ++m_pos;
            }
            if (!accept("default"))
                a.initPos = expression();
            a.output = accept("output") || accept("out");
            s.variables.push_back(a);
        } while (peek().isPunct(",") && (++m_pos, true));
    }

    void useStatement(Stmt& s)
    {
        next();
        s.kind = Stmt::Use;
        s.name = name();
    }

    void declareStatement(Stmt& s)
    {
        next();
        s.kind = Stmt::Declare;
        do {
            const Token& v = next();
            if (v.kind != TokKind::Variable) {
                --m_pos;
                if (peek().kind == TokKind::Ident && !peek().is("table") &&
                    (peek(1).is("cursor") || peek(1).is("insensitive") || peek(1).is("scroll"))) {
                    cursorStatement(s);
                    return;
                }
                syntaxError();
            }
            Stmt::Variable var;
            var.name = toLower(v.text);
            accept("as");
            if (peek().is("cursor"))
                unsupported("cursor variables");
            var.typePos = m_pos;
            if (peek().is("table")) {
                Translator tt(m_toks, m_pos, m_ctx);
                tt.tableVariable(var.name);
                m_pos = tt.pos();
                m_tableVars.insert(var.name);
                s.variables.push_back(var);
                m_keep = false; // its table is made when the statement runs
                continue;
            }
            Translator tt(m_toks, m_pos, m_ctx);
            const Ty ty = tt.dataType();
            m_pos = tt.pos();
            if (peek().isPunct("=")) {
                ++m_pos;
                var.initPos = expression();
            }
            m_vars[var.name] = ty;
            declared(var.name, var.typePos);
            s.variables.push_back(var);
        } while (peek().isPunct(",") && (++m_pos, true));
    }

    // DECLARE name [INSENSITIVE] [SCROLL] CURSOR [LOCAL | GLOBAL] [FORWARD_ONLY | SCROLL] [STATIC | KEYSET |
    // DYNAMIC | FAST_FORWARD] [READ_ONLY | SCROLL_LOCKS | OPTIMISTIC] [TYPE_WARNING] FOR select
    // [FOR READ ONLY | FOR UPDATE [OF column, ...]]
    void cursorStatement(Stmt& s)
    {
        s.kind = Stmt::DeclareCursor;
        s.name = toLower(next().text);
        while (!accept("cursor")) {
            if (!accept("insensitive") && !accept("scroll"))
                syntaxError();
        }
        static const char* const options[] = {"global",       "forward_only", "scroll",       "static",
                                              "keyset",       "dynamic",      "fast_forward", "read_only",
                                              "scroll_locks", "optimistic",   "type_warning"};
        for (;;) {
            if (accept("local")) {
                s.replace = true;
                continue;
            }
            bool known = false;
            for (const char* o : options)
                known = known || accept(o);
            if (!known)
                break;
        }
        expect("for");
        // The select ends at its own FOR READ ONLY | UPDATE, which the translator does not read.
        size_t end = m_pos;
        for (int depth = 0; end < m_toks.size() && m_toks[end].kind != TokKind::End; ++end) {
            const Token& t = m_toks[end];
            if (t.isPunct("("))
                ++depth;
            else if (t.isPunct(")"))
                --depth;
            else if (depth == 0 && t.is("for") && end + 1 < m_toks.size() &&
                     (m_toks[end + 1].is("read") || m_toks[end + 1].is("update")))
                break;
        }
        std::vector<Token> select(m_toks.begin() + static_cast<std::ptrdiff_t>(m_pos),
                                  m_toks.begin() + static_cast<std::ptrdiff_t>(end));
        select.push_back(Token{});
        if (!peek().is("select"))
            syntaxError();
        Translator tt(select, 0, m_ctx);
        tt.statement();
        s.exprPos = m_pos;
        m_pos += tt.pos();
        s.args.push_back(m_pos);
        if (m_pos == end && accept("for")) {
            if (accept("read")) {
                expect("only");
            } else {
                expect("update");
                if (accept("of"))
                    do
                        name();
                    while (peek().isPunct(",") && (++m_pos, true));
            }
        }
    }

    // OPEN | CLOSE | DEALLOCATE [GLOBAL] name
    void cursorCommand(Stmt& s, Stmt::Kind kind)
    {
        next();
        s.kind = kind;
        if (peek().is("global") && (peek(1).kind == TokKind::Ident || peek(1).kind == TokKind::QuotedName))
            ++m_pos;
        s.name = toLower(name());
    }

    // FETCH [[NEXT | PRIOR | FIRST | LAST | ABSOLUTE n | RELATIVE n] FROM] [GLOBAL] name [INTO @v, ...]
    void fetchStatement(Stmt& s)
    {
        next();
        s.kind = Stmt::FetchCursor;
        s.newName = "next";
        for (const char* d : {"next", "prior", "first", "last", "absolute", "relative"})
            if (peek().is(d) && !peek(1).is("into") && peek(1).kind != TokKind::End) {
                s.newName = d;
                ++m_pos;
                if (s.newName == "absolute" || s.newName == "relative")
                    s.exprPos = expression();
                expect("from");
                break;
            }
        if (s.exprPos == 0)
            accept("from");
        if (peek().is("global") && (peek(1).kind == TokKind::Ident || peek(1).kind == TokKind::QuotedName))
            ++m_pos;
        s.name = toLower(name());
        if (accept("into")) {
            do {
                const Token& v = next();
                if (v.kind != TokKind::Variable) {
                    --m_pos;
                    syntaxError();
                }
                if (!m_vars.count(toLower(v.text)))
                    throw SqlError(errors::kMustDeclareVariable,
                                   "Must declare the scalar variable \"@" + v.text + "\".");
                Stmt::Variable var;
                var.name = toLower(v.text);
                s.variables.push_back(var);
            } while (peek().isPunct(",") && (++m_pos, true));
        }
    }

    void setStatement(Stmt& s)
    {
        next();
        if (peek().kind == TokKind::Variable) {
            s.kind = Stmt::SetVariable;
            s.name = toLower(next().text);
            if (!m_vars.count(s.name))
                throw SqlError(errors::kMustDeclareVariable,
                               "Must declare the scalar variable \"@" + m_toks[m_pos - 1].text + "\".");
            expectPunct("=");
            s.exprPos = expression();
        } else {
            setOptionStatement(s);
        }
    }

    void setOptionStatement(Stmt& s)
    {
        s.kind = Stmt::SetOption;
        const std::string option = toLower(name());
        if (option == "identity_insert") {
            s.kind = Stmt::IdentityInsert;
            std::vector<std::string> parts{name()}; // table, schema.table, db.schema.table or db..table
            while (peek().isPunct(".")) {
                ++m_pos;
                parts.push_back(peek().isPunct(".") ? std::string() : name());
            }
            s.name = parts.back();
            const std::string db = parts.size() >= 3 ? parts[parts.size() - 3] : std::string();
            if (!accept("on") && !accept("off"))
                syntaxError();
            s.newName = db + "|" + toLower(m_toks[m_pos - 1].text);
            return;
        }
        static const char* const known[] = {"nocount",
                                            "ansi_nulls",
                                            "quoted_identifier",
                                            "xact_abort",
                                            "ansi_warnings",
                                            "ansi_padding",
                                            "arithabort",
                                            "dateformat",
                                            "concat_null_yields_null",
                                            "implicit_transactions",
                                            "lock_timeout",
                                            "language",
                                            "textsize",
                                            "rowcount",
                                            "ansi_null_dflt_on",
                                            "ansi_null_dflt_off",
                                            "ansi_defaults",
                                            "cursor_close_on_commit",
                                            "datefirst",
                                            "deadlock_priority",
                                            "numeric_roundabort",
                                            "transaction",
                                            "fmtonly"};
        if (option.rfind("showplan", 0) == 0)
            throw SqlError(40517, 16,
                           "Keyword or statement option '" + option +
                               "' is not supported in this version of SQL Server.");
        bool ok = false;
        for (const char* k : known)
            ok = ok || option == k;
        if (!ok)
            unsupported("SET " + option);
        if (option == "rowcount" && peek().kind == TokKind::Variable) {
            if (!m_vars.count(toLower(peek().text)))
                throw SqlError(errors::kMustDeclareVariable,
                               "Must declare the scalar variable \"@" + peek().text + "\".");
            ++m_pos;
            return;
        }
        if (option == "transaction") {
            // SET TRANSACTION ISOLATION LEVEL ...: the instance's transactions are serializable.
            if (!accept("isolation") || !accept("level"))
                throw SqlError(errors::kIncorrectSyntax, "Incorrect syntax near '" + peek().text + "'.");
            if (accept("read"))
                ++m_pos; // committed, uncommitted
            else if (accept("repeatable"))
                ++m_pos; // read
            else if (!accept("serializable") && !accept("snapshot"))
                throw SqlError(errors::kIncorrectSyntax, "Incorrect syntax near '" + peek().text + "'.");
        }
        if (option == "lock_timeout" && peek().isPunct("-") && peek(1).kind == TokKind::Number)
            ++m_pos; // SET LOCK_TIMEOUT -1
        if (peek().is("on") || peek().is("off") || peek().kind == TokKind::Ident ||
            peek().kind == TokKind::Number || peek().kind == TokKind::String)
            ++m_pos;
    }

    void ifStatement(Stmt& s)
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

    void beginStatement(Stmt& s)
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

    // COMMIT or ROLLBACK [TRAN | TRANSACTION | WORK] [name]
    void endTranStatement(Stmt& s)
    {
        const bool commit = next().is("commit");
        s.kind = commit ? Stmt::CommitTran : Stmt::RollbackTran;
        if (accept("tran") || accept("transaction") || accept("work")) {
            if ((peek().kind == TokKind::Ident && !isStatementStart(peek())) ||
                peek().kind == TokKind::QuotedName || peek().kind == TokKind::Variable)
                s.name = toLower(next().text); // a transaction's or savepoint's name
        }
    }

    // SAVE TRAN[SACTION] name
    void saveStatement(Stmt& s)
    {
        next();
        if (!accept("tran") && !accept("transaction"))
            syntaxError();
        s.kind = Stmt::SaveTran;
        s.name = toLower(name());
    }

    // WAITFOR DELAY 'hh:mm[:ss[.mmm]]'
    void waitforStatement(Stmt& s)
    {
        next();
        if (!accept("delay"))
            unsupported("WAITFOR other than DELAY");
        s.kind = Stmt::WaitFor;
        s.exprPos = expression();
    }

    void createDatabaseStatement(Stmt& s)
    {
        m_pos += 2;
        s.kind = Stmt::CreateDatabase;
        s.name = name();
        if (peek().is("on") || peek().is("collate") || peek().is("with"))
            unsupported("file and collation options of CREATE DATABASE");
    }

    void createTypeStatement(Stmt& s)
    {
        m_pos += 2;
        s.kind = Stmt::CreateType;
        s.name = name();
        expect("from");
        const size_t at = m_pos;
        Translator tt(m_toks, m_pos, m_ctx);
        tt.dataType();
        m_pos = tt.pos();
        s.newName = typeText(at, m_pos);
        if (peek().is("not") && peek(1).is("null"))
            m_pos += 2;
        else
            accept("null");
    }

    // EXEC sp_addtype name, 'base type' [, 'null' | 'not null']
    void addTypeStatement(Stmt& s)
    {
        m_pos += 2;
        s.kind = Stmt::CreateType;
        s.name = nameOrString();
        expectPunct(",");
        const Token& base = next();
        if (base.kind != TokKind::String && base.kind != TokKind::Ident)
            syntaxError();
        s.newName = base.text;
        if (peek().isPunct(",")) {
            ++m_pos;
            next();
        }
    }

    // [EXEC] [master.][dbo. | sys.]sp_name from token n on: one past the position of the name (counted
    // from the statement's first token), or 0 when no system procedure follows.
    size_t systemProcedureTokens(size_t n = 1) const
    {
        while (peek(n).kind == TokKind::Ident || peek(n).kind == TokKind::QuotedName) {
            if (!peek(n + 1).isPunct("."))
                return catalog::isSystemProcedure(peek(n).text) ? n + 1 : 0;
            n += 2;
            if (peek(n).isPunct("."))
                ++n; // master..sp_tables
        }
        return 0;
    }
    bool systemProcedureAhead() const { return systemProcedureTokens() != 0; }

    // The first statement of a batch may call a procedure without EXEC.
    void systemProcedureStatement(Stmt& s, bool withExec = true)
    {
        m_pos += (withExec ? systemProcedureTokens() : systemProcedureTokens(0)) - 1;
        s.kind = Stmt::SystemProcedure;
        s.name = toLower(next().text);
        const auto isValue = [&](const Token& t) {
            return t.kind == TokKind::String || t.kind == TokKind::Number || t.kind == TokKind::Variable ||
                   t.kind == TokKind::QuotedName || t.isPunct("-") ||
                   (t.kind == TokKind::Ident && !isStatementStart(t));
        };
        if (!isValue(peek()))
            return;
        do {
            std::string param;
            if (peek().kind == TokKind::Variable && peek(1).isPunct("=")) {
                param = toLower(next().text);
                ++m_pos;
            }
            // A bare name stands for its text (EXEC sp_help Goods); NULL and DEFAULT are values.
            if ((peek().kind == TokKind::Ident && !peek().is("null")) || peek().kind == TokKind::QuotedName)
                s.arguments.emplace_back(param, m_pos++);
            else
                s.arguments.emplace_back(param, expression());
        } while (peek().isPunct(",") && (++m_pos, true));
    }

    void dropDatabaseStatement(Stmt& s)
    {
        m_pos += 2;
        s.kind = Stmt::DropDatabase;
        s.name = name();
        if (peek().isPunct(","))
            unsupported("DROP DATABASE of several databases in one statement");
    }

    void backupStatement(Stmt& s)
    {
        next();
        if (!accept("database"))
            unsupported("BACKUP " + toLower(peek().text));
        s.kind = Stmt::BackupDatabase;
        s.name = name();
        expect("to");
        if (!accept("disk"))
            unsupported("backup devices other than DISK");
        expectPunct("=");
        s.exprPos = expression();
        if (accept("with"))
            withOptions(s);
    }

    void restoreStatement(Stmt& s)
    {
        next();
        if (accept("filelistonly")) {
            s.kind = Stmt::RestoreFileList;
        } else if (accept("database")) {
            s.kind = Stmt::RestoreDatabase;
            s.name = name();
        } else {
            unsupported("RESTORE " + toLower(peek().text));
        }
        expect("from");
        if (!accept("disk"))
            unsupported("restore devices other than DISK");
        expectPunct("=");
        s.exprPos = expression();
        if (accept("with")) {
            do {
                if (accept("move")) {
                    const size_t from = expression();
                    expect("to");
                    s.moves.emplace_back(from, expression());
                } else if (accept("replace")) {
                    s.replace = true;
                } else {
                    withOptions(s);
                    if (!peek().isPunct(","))
                        break;
                }
            } while (peek().isPunct(",") && (++m_pos, true));
        }
    }

    // ALTER DATABASE db MODIFY FILE (NAME = logical, NEWNAME = new)
    void alterDatabaseStatement(Stmt& s)
    {
        next();
        if (!accept("database"))
            unsupported("ALTER " + toLower(peek().text));
        s.kind = Stmt::ModifyFile;
        s.name = name();
        if (accept("set")) {
            // Options a script sets for its database (recovery, compatibility, arithabort, online and
            // offline ...) change nothing here: the instance has one behaviour.
            s.kind = Stmt::Block;
            while (peek().kind != TokKind::End && !peek().isPunct(";")) {
                if (accept("with")) { // WITH ROLLBACK IMMEDIATE | ROLLBACK AFTER n [SECONDS] | NO_WAIT
                    if (accept("rollback")) {
                        if (accept("after")) {
                            ++m_pos;
                            accept("seconds");
                        } else {
                            expect("immediate");
                        }
                    } else {
                        expect("no_wait");
                    }
                    continue;
                }
                if (isStatementStart(peek()))
                    break;
                ++m_pos;
            }
            return;
        }
        if (!accept("modify") || !accept("file"))
            unsupported("ALTER DATABASE other than MODIFY FILE");
        expectPunct("(");
        std::string logical, newName;
        do {
            const std::string key = toLower(name());
            expectPunct("=");
            const std::string value = nameOrString();
            if (key == "name")
                logical = value;
            else if (key == "newname")
                newName = value;
            else
                unsupported("MODIFY FILE with " + key);
        } while (peek().isPunct(",") && (++m_pos, true));
        expectPunct(")");
        if (logical.empty() || newName.empty())
            unsupported("MODIFY FILE without NAME and NEWNAME");
        s.newName = newName;
        s.variables.push_back({logical, 0, 0});
    }

    void printStatement(Stmt& s)
    {
        next();
        s.kind = Stmt::Print;
        s.exprPos = expression();
    }

    // The type of a variable DECLARE gives, as the run will know it; a type of the database (CREATE
    // TYPE) is known only when the statement runs.
    void declared(const std::string& name, size_t typePos)
    {
        const std::string type = toLower(m_toks[typePos].text);
        std::vector<std::string> args;
        size_t i = typePos + 1;
        if (i < m_toks.size() && m_toks[i].isPunct("("))
            for (++i; i < m_toks.size() && !m_toks[i].isPunct(")"); ++i)
                if (m_toks[i].kind == TokKind::Number || m_toks[i].is("max"))
                    args.push_back(toLower(m_toks[i].text));
        DeclaredVariable& v = m_declared[name];
        v.ty = m_vars[name];
        v.isInt =
            type == "int" || type == "integer" || type == "smallint" || type == "tinyint" || type == "bit";
        const auto sqlType = SqlType::fromName(type, args);
        v.type = sqlType.value_or(SqlType{});
        if (!sqlType)
            m_keep = false;
    }

    void whileStatement(Stmt& s)
    {
        m_keep = false; // the body runs again after itself
        next();
        s.kind = Stmt::While;
        s.exprPos = expression();
        ++m_loops;
        s.body.push_back(statement());
        --m_loops;
    }

    // THROW [number, message, state]
    void throwStatement(Stmt& s)
    {
        next();
        s.kind = Stmt::Throw;
        if (peek().kind == TokKind::End || peek().isPunct(";") || peek().is("end") ||
            isStatementStart(peek())) {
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

    void loopJumpStatement(Stmt& s) { s.kind = next().is("break") ? Stmt::Break : Stmt::Continue; }

    // select, insert, update, delete, create/drop table or index: checked by the translator now, run later
    void sqlStatement(Stmt& s)
    {
        if ((peek().is("create") || peek().is("alter")) && peek(1).is("view"))
            firstInBatch(toUpper(peek().text) + " VIEW");
        s.kind = Stmt::Sql;
        if (m_keep && keepTranslation(s))
            return;
        m_keep = false;
        Translator tr(m_toks, m_pos, m_ctx);
        tr.statement();
        m_pos = tr.pos();
    }

    // Translates a statement of the opening stretch in the run's context; false when the translation is
    // not one to keep (a definition, or an error the statement gives when it runs).
    bool keepTranslation(Stmt& s)
    {
        try {
            Translator tr(m_toks, m_pos, m_runCtx);
            auto t = std::make_shared<Translation>(tr.statement());
            if ((t->kind != Translation::Select && t->kind != Translation::Insert &&
                 t->kind != Translation::Update && t->kind != Translation::Delete) ||
                t->selectInto) // SELECT ... INTO makes a table
                return false;
            m_pos = tr.pos();
            if (!t->readsSessionState)
                s.translation = std::move(t);
            return true;
        } catch (const SqlError&) {
            return false; // the checking translation below tells a syntax error from a run-time one
        }
    }

    static std::string toUpper(std::string s)
    {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    std::string typeText(size_t from, size_t to) const
    {
        std::string r;
        for (size_t i = from; i < to; ++i)
            r += m_toks[i].text;
        return r;
    }

    const std::vector<Token>& m_toks;
    size_t m_pos = 0;
    int m_depth = 0;
    int m_loops = 0;   // WHILE bodies being parsed: BREAK and CONTINUE belong only there
    int m_catches = 0; // CATCH blocks being parsed: THROW without arguments belongs only there
    TranslateContext m_ctx;
    std::map<std::string, Ty> m_vars;
    std::map<std::string, DeclaredVariable> m_declared;
    TranslateContext m_runCtx;
    bool m_keep = false;               // still in the batch's opening stretch: translations are kept
    std::set<std::string> m_tableVars; // DECLARE @t TABLE
    std::set<std::string> m_labels;
    std::vector<std::pair<std::string, std::string>> m_gotos; // label, as written

public:
    // Every GOTO names a label of the batch.
    void checkLabels() const
    {
        for (const auto& [label, written] : m_gotos)
            if (!m_labels.count(label))
                throw SqlError(133, 15,
                               "A GOTO statement references the label '" + written +
                                   "' but the label has not been declared.");
    }
};

} // namespace

bool parseBatch(const std::vector<Token>& tokens, std::vector<Stmt>& out, std::optional<SqlError>& error,
                const std::map<std::string, DeclaredVariable>& declared, const TranslateContext* runContext)
{
    try {
        BatchParser p(tokens, declared, runContext);
        p.statements(out, false);
        p.checkLabels();
        return true;
    } catch (const SqlError& e) {
        error = e;
        return false;
    }
}

} // namespace sqlserver
