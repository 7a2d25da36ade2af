// The parser: statements on whole databases (CREATE, ALTER, BACKUP, RESTORE) and on the instance (DBCC,
// KILL, CHECKPOINT, SHUTDOWN, UPDATE STATISTICS, GRANT, DENY, REVOKE).
#include "sqlserver/parser/ParserImpl.h"

namespace sqlserver::parser {

std::vector<ast::FileSpec> Parser::fileSpecs(bool creating)
{
    std::vector<ast::FileSpec> files;
    do {
        ast::FileSpec f;
        f.pos = startPos();
        const size_t open = m_pos;
        f.options = optionList();
        // CREATE DATABASE's files: NAME, FILENAME, SIZE, MAXSIZE, FILEGROWTH
        for (const auto& o : f.options)
            if (creating && !o.name.text.empty() &&
                !(equalsIgnoreCase(o.name.text, "name") || equalsIgnoreCase(o.name.text, "filename") ||
                  equalsIgnoreCase(o.name.text, "size") || equalsIgnoreCase(o.name.text, "maxsize") ||
                  equalsIgnoreCase(o.name.text, "filegrowth")))
                syntaxErrorAt(o.name.token ? o.name.token : open);
        finish(f.pos);
        files.push_back(std::move(f));
    } while (acceptPunct(","));
    return files;
}

void Parser::createDatabase(ast::Statement& s)
{
    expect("database");
    ast::CreateDatabase d;
    d.name = identifier();
    if (accept("on")) {
        accept("primary");
        d.files = fileSpecs(true);
    }
    if (at("log") && at("on", 1)) {
        m_pos += 2;
        d.logFiles = fileSpecs(true);
    }
    if (accept("collate"))
        d.collation = word();
    if (acceptClauseWith()) {
        do
            d.with.push_back(option());
        while (acceptPunct(","));
    }
    s.node = std::move(d);
}

void Parser::alterDatabase(ast::Statement& s)
{
    expect("database");
    ast::AlterDatabase a;
    a.name = at("current") ? word() : identifier();
    if (accept("set")) {
        a.action = ast::AlterDatabaseAction::Set;
        do {
            ast::Option o;
            o.pos = startPos();
            o.name = word();
            const bool equals = acceptPunct("=");
            if (at("on") || at("off") || at("full") || atName())
                o.word = word();
            else if (peek().kind == TokKind::Number || peek().kind == TokKind::String)
                o.value = literal();
            else if (equals)
                syntaxError();
            finish(o.pos);
            a.options.push_back(std::move(o));
        } while (acceptPunct(","));
        if (at("with") && (at("rollback", 1) || at("no_wait", 1))) {
            advance();
            if (accept("rollback")) {
                if (accept("immediate")) {
                    a.termination = "rollback immediate";
                } else {
                    expect("after");
                    a.termination = "rollback after";
                    a.terminationSeconds = expression(Prec::Unary);
                    accept("seconds");
                }
            } else {
                expect("no_wait");
                a.termination = "no_wait";
            }
        }
    } else if (at("modify") && at("file", 1)) {
        m_pos += 2;
        a.action = ast::AlterDatabaseAction::ModifyFile;
        a.files = fileSpecs();
    } else if (at("modify") && at("name", 1)) {
        m_pos += 2;
        a.action = ast::AlterDatabaseAction::ModifyName;
        expectPunct("=");
        a.newName = identifier();
    } else if (at("add") && (at("file", 1) || (at("log", 1) && at("file", 2)))) {
        a.action = at("log", 1) ? ast::AlterDatabaseAction::AddLogFile : ast::AlterDatabaseAction::AddFile;
        m_pos += a.action == ast::AlterDatabaseAction::AddLogFile ? 3 : 2;
        a.files = fileSpecs();
    } else if (at("remove") && at("file", 1)) {
        m_pos += 2;
        a.action = ast::AlterDatabaseAction::RemoveFile;
        a.newName = identifier();
    } else if (accept("collate")) {
        a.action = ast::AlterDatabaseAction::Collate;
        a.newName = word();
    } else {
        syntaxError();
    }
    s.node = std::move(a);
}

std::vector<ast::BackupDevice> Parser::backupDevices()
{
    std::vector<ast::BackupDevice> devices;
    do {
        ast::BackupDevice d;
        d.pos = startPos();
        if ((at("disk") || at("tape") || at("url")) && atPunct("=", 1)) {
            d.type = word();
            advance();
            d.path = expression(Prec::Additive);
        } else {
            d.logical = identifier();
        }
        finish(d.pos);
        devices.push_back(std::move(d));
    } while (acceptPunct(","));
    return devices;
}

std::vector<ast::BackupOption> Parser::backupOptions()
{
    std::vector<ast::BackupOption> options;
    do {
        ast::BackupOption o;
        o.pos = startPos();
        o.name = word();
        if (equalsIgnoreCase(o.name.text, "move")) {
            o.value = expression(Prec::Additive);
            expect("to");
            o.moveTo = expression(Prec::Additive);
        } else if (acceptPunct("=")) {
            o.value = expression(Prec::Additive);
        }
        finish(o.pos);
        options.push_back(std::move(o));
    } while (acceptPunct(","));
    return options;
}

void Parser::backupStatement(ast::Statement& s)
{
    expect("backup");
    ast::Backup b;
    if (accept("log"))
        b.kind = ast::BackupKind::Log;
    else
        expect("database");
    b.database = identifier();
    expect("to");
    b.devices = backupDevices();
    if (acceptClauseWith())
        b.options = backupOptions();
    s.node = std::move(b);
}

void Parser::restoreStatement(ast::Statement& s)
{
    expect("restore");
    ast::Restore r;
    static const std::pair<const char*, ast::RestoreKind> listings[] = {
        {"filelistonly", ast::RestoreKind::FileListOnly},
        {"headeronly", ast::RestoreKind::HeaderOnly},
        {"verifyonly", ast::RestoreKind::VerifyOnly},
        {"labelonly", ast::RestoreKind::LabelOnly}};
    bool listing = false;
    for (const auto& [w, kind] : listings)
        if (!listing && accept(w)) {
            r.kind = kind;
            listing = true;
        }
    if (!listing) {
        if (accept("log"))
            r.kind = ast::RestoreKind::Log;
        else
            expect("database");
        r.database = identifier();
    }
    if (accept("from"))
        r.devices = backupDevices();
    if (acceptClauseWith())
        r.options = backupOptions();
    s.node = std::move(r);
}

void Parser::dbccStatement(ast::Statement& s)
{
    expect("dbcc");
    ast::Dbcc d;
    d.command = word();
    if (acceptPunct("(")) {
        Nest nest(*this);
        if (!atPunct(")")) {
            do
                d.args.push_back(expression());
            while (acceptPunct(","));
        }
        expectPunct(")");
    }
    if (acceptClauseWith()) {
        do
            d.options.push_back(word());
        while (acceptPunct(","));
    }
    s.node = std::move(d);
}

void Parser::instanceCommand(ast::Statement& s)
{
    if (accept("kill")) {
        ast::Kill k;
        k.target = expression(Prec::Unary);
        if (at("with") && at("statusonly", 1)) {
            m_pos += 2;
            k.statusOnly = true;
        }
        s.node = std::move(k);
    } else if (accept("checkpoint")) {
        ast::Checkpoint c;
        if (peek().kind == TokKind::Number)
            c.duration = literal();
        s.node = std::move(c);
    } else {
        expect("shutdown");
        ast::Shutdown sh;
        if (at("with") && at("nowait", 1)) {
            m_pos += 2;
            sh.noWait = true;
        }
        s.node = sh;
    }
}

void Parser::updateStatistics(ast::Statement& s)
{
    m_pos += 2; // UPDATE STATISTICS
    ast::UpdateStatistics u;
    u.table = objectName();
    if (atPunct("("))
        u.statistics = nameList();
    else if (atName())
        u.statistics.push_back(identifier());
    if (acceptClauseWith()) {
        do {
            std::string option;
            // FULLSCAN, SAMPLE 50 PERCENT, NORECOMPILE, ALL, INDEX ...: up to the next statement's word
            while ((peek().kind == TokKind::Ident &&
                    (!isReserved(peek()) || at("all") || at("index") || at("percent"))) ||
                   peek().kind == TokKind::Number) {
                option += (option.empty() ? "" : " ") + toLower(peek().text);
                advance();
            }
            if (option.empty())
                syntaxError();
            u.options.push_back(option);
        } while (acceptPunct(","));
    }
    s.node = std::move(u);
}

void Parser::permissionStatement(ast::Statement& s)
{
    ast::Permission p;
    p.action = at("grant")  ? ast::PermissionAction::Grant
               : at("deny") ? ast::PermissionAction::Deny
                            : ast::PermissionAction::Revoke;
    advance();
    if (p.action == ast::PermissionAction::Revoke && at("grant") && at("option", 1) && at("for", 2))
        m_pos += 3;
    do {
        std::string permission;
        while (peek().kind == TokKind::Ident && !at("on") && !at("to") && !at("from")) {
            permission += (permission.empty() ? "" : " ") + toLower(peek().text);
            advance();
        }
        if (permission.empty())
            syntaxError();
        if (atPunct("("))
            nameList(); // the columns a permission is limited to
        p.permissions.push_back(permission);
    } while (acceptPunct(","));
    if (accept("on")) {
        if (peek().kind == TokKind::Ident && atPunct(":", 1) && atPunct(":", 2)) {
            p.securableClass = toLower(peek().text);
            m_pos += 3;
        }
        p.on = objectName();
    }
    p.from = accept("from");
    if (!p.from)
        expect("to");
    do
        p.principals.push_back(word());
    while (acceptPunct(","));
    if (at("with") && at("grant", 1) && at("option", 2)) {
        m_pos += 3;
        p.grantOption = true;
    }
    p.cascade = accept("cascade");
    if (accept("as"))
        p.as = word();
    s.node = std::move(p);
}

} // namespace sqlserver::parser
