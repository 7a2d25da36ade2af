// Cursors: DECLARE ... CURSOR, OPEN, FETCH, CLOSE, DEALLOCATE, @@FETCH_STATUS, @@CURSOR_ROWS and
// CURSOR_STATUS(). OPEN reads the select's rows, as a STATIC cursor does; FETCH moves over them and gives
// a row to variables or as a result set. A cursor that may update (not READ_ONLY, STATIC, FAST_FORWARD
// or INSENSITIVE) over one table also keeps each row's rowid, which UPDATE and DELETE ... WHERE CURRENT
// OF change the row by.
#include "sqlserver/Session.h"

namespace sqlserver {

namespace {

// The table (its alias, or its name) of a select over one table, or empty text.
std::string onlyTable(const std::vector<Token>& select)
{
    size_t i = 0;
    int depth = 0;
    for (; i < select.size() && select[i].kind != TokKind::End; ++i) {
        if (select[i].isPunct("("))
            ++depth;
        else if (select[i].isPunct(")"))
            --depth;
        else if (depth == 0 && select[i].is("from"))
            break;
    }
    if (i >= select.size() || select[i].kind == TokKind::End || select[1].is("distinct"))
        return {};
    std::string name;
    for (++i;
         i < select.size() && (select[i].kind == TokKind::Ident || select[i].kind == TokKind::QuotedName);) {
        name = select[i].text;
        if (i + 1 < select.size() && select[i + 1].isPunct("."))
            i += 2;
        else {
            ++i;
            break;
        }
    }
    if (name.empty())
        return {};
    static const char* const clauses[] = {"where", "order", "group", "having",
                                          "with",  "union", "for",   "option"};
    if (i < select.size() && select[i].is("as"))
        ++i;
    if (i < select.size() && (select[i].kind == TokKind::Ident || select[i].kind == TokKind::QuotedName)) {
        bool clause = false;
        for (const char* c : clauses)
            clause = clause || select[i].is(c);
        if (!clause)
            name = select[i++].text;
    }
    // Joins and lists of tables leave the row unclear.
    for (depth = 0; i < select.size() && select[i].kind != TokKind::End; ++i) {
        if (select[i].isPunct("("))
            ++depth;
        else if (select[i].isPunct(")"))
            --depth;
        else if (depth == 0 && (select[i].isPunct(",") || select[i].is("join") || select[i].is("apply")))
            return {};
        else if (depth == 0 && select[i].is("order"))
            break;
    }
    // ORDER BY a column's position would count the rowid as the first.
    for (; i < select.size() && select[i].kind != TokKind::End; ++i) {
        if (select[i].kind == TokKind::Number && (select[i - 1].is("by") || select[i - 1].isPunct(",")))
            return {};
    }
    return name;
}

} // namespace

bool Session::Cursor::scrollable() const
{
    // SCROLL, or STATIC, KEYSET or DYNAMIC without FORWARD_ONLY; FAST_FORWARD and the rest go forward only.
    return (options & Stmt::CursorScroll) ||
           ((options & (Stmt::CursorStatic | Stmt::CursorKeyset | Stmt::CursorDynamic)) &&
            !(options & (Stmt::CursorForwardOnly | Stmt::CursorFastForward)));
}

bool Session::Cursor::dynamic() const
{
    if (options & (Stmt::CursorDynamic | Stmt::CursorFastForward))
        return true;
    // A forward-only cursor without STATIC or KEYSET is a dynamic one; ISO's SCROLL and INSENSITIVE are not.
    return !(options &
             (Stmt::CursorStatic | Stmt::CursorKeyset | Stmt::CursorScroll | Stmt::CursorInsensitive));
}

bool Session::Cursor::readOnly() const
{
    return (options & (Stmt::CursorReadOnly | Stmt::CursorStatic | Stmt::CursorFastForward |
                       Stmt::CursorInsensitive)) != 0;
}

int Session::cursorStatus(const std::string& scope, const std::string& name) const
{
    if (scope != "local" && scope != "global" && scope != "variable")
        throw SqlError(errors::kNotSupported,
                       "CURSOR_STATUS takes 'local', 'global' or 'variable' as its first argument, not '" +
                           scope + "'.");
    if (scope == "variable")
        return -3;
    const auto it =
        m_cursors.find(scope == "local" ? toLower(name) + "@" + std::to_string(m_scope) : toLower(name));
    if (it == m_cursors.end() || it->second.local != (scope == "local"))
        return -3;
    const Cursor& c = it->second;
    if (!c.open)
        return -1;
    return c.dynamic() || !c.rows.rows.empty() ? 1 : 0;
}

long long Session::currentRow(const std::string& name)
{
    Cursor& c = cursor(name);
    if (c.readOnly())
        throw SqlError(16929, 16, "The cursor is READ ONLY.");
    if (!c.open)
        throw SqlError(16917, 16, "Cursor is not open.");
    if (c.position < 0 || c.position >= static_cast<long long>(c.rowids.size()))
        throw SqlError(16930, 16, "The requested row is not in the fetch buffer.");
    return c.rowids[static_cast<size_t>(c.position)];
}

Session::Cursor& Session::cursor(const std::string& name)
{
    auto it = m_cursors.find(name + "@" + std::to_string(m_scope));
    if (it == m_cursors.end())
        it = m_cursors.find(name);
    if (it == m_cursors.end())
        throw SqlError(16916, 16, "A cursor with the name '" + name + "' does not exist.");
    return it->second;
}

void Session::dropScopeCursors(int scope)
{
    for (auto it = m_cursors.begin(); it != m_cursors.end();)
        it = it->second.local && it->second.scope == scope ? m_cursors.erase(it) : std::next(it);
}

void Session::cursorStatement(const Stmt& s, BatchResult& out)
{
    switch (s.kind) {
    case Stmt::DeclareCursor: {
        const std::string key = s.replace ? s.name + "@" + std::to_string(m_scope) : s.name;
        if (m_cursors.count(key))
            throw SqlError(16915, 16, "A cursor with the name '" + s.name + "' already exists.");
        Cursor c;
        c.select.assign(m_toks->begin() + static_cast<std::ptrdiff_t>(s.exprPos),
                        m_toks->begin() + static_cast<std::ptrdiff_t>(s.args.at(0)));
        c.select.push_back(Token{});
        c.scope = m_scope;
        c.local = s.replace;
        c.options = s.events;
        if ((c.options & Stmt::CursorForUpdate) && c.readOnly())
            throw SqlError(16957, 16, "FOR UPDATE cannot be specified on a READ ONLY cursor.");
        m_cursors.emplace(key, std::move(c));
        break;
    }
    case Stmt::OpenCursor: {
        Cursor& c = cursor(s.name);
        if (c.open)
            throw SqlError(16905, 16, "The cursor is already open.");
        const TranslateContext ctx = context();
        Translator t(c.select, 0, ctx);
        Translation tr = t.statement();
        const auto functionRows = tableFunctionRows(tr);
        BatchResult rows;
        const long long rowCount = m_rowCount;
        const long long rowLimit = m_rowLimit;
        m_rowLimit = 0;
        // A cursor that may update reads its table's rowids first among the columns.
        const std::string table = c.readOnly() ? std::string() : onlyTable(c.select);
        bool withRowids = false;
        try {
            if (!table.empty() && tr.sql.rfind("SELECT ", 0) == 0 && tr.assignVars.empty()) {
                Translation keyed = tr;
                keyed.sql = "SELECT " + quoteName(table) + ".rowid AS \"rowid\", " + tr.sql.substr(7);
                if (!keyed.columnTypes.empty())
                    keyed.columnTypes.insert(keyed.columnTypes.begin(), SqlType::of(SqlType::BigInt));
                if (!keyed.columnNames.empty())
                    keyed.columnNames.insert(keyed.columnNames.begin(), "rowid");
                try {
                    runSql(keyed, rows);
                    withRowids = true;
                } catch (const SqlError&) {
                    rows = BatchResult(); // not a plain select of the table: read without them
                }
            }
            if (!withRowids)
                runSql(tr, rows);
        } catch (...) {
            m_rowLimit = rowLimit;
            throw;
        }
        m_rowLimit = rowLimit;
        m_rowCount = rowCount;
        c.rows = rows.resultSets.empty() ? Recordset() : std::move(rows.resultSets[0]);
        c.rowids.clear();
        if (withRowids) {
            for (auto& row : c.rows.rows) {
                c.rowids.push_back(row.front().toInt());
                row.erase(row.begin());
            }
            c.rows.columns.erase(c.rows.columns.begin());
            if (!c.rows.types.empty())
                c.rows.types.erase(c.rows.types.begin());
        }
        c.position = -1;
        c.open = true;
        m_cursorRows = c.dynamic() ? -1 : static_cast<long long>(c.rows.rows.size());
        break;
    }
    case Stmt::FetchCursor: {
        Cursor& c = cursor(s.name);
        if (!c.open)
            throw SqlError(16917, 16, "Cursor is not open.");
        if (s.newName != "next" && !c.scrollable())
            throw SqlError(16911, 16,
                           "fetch: The fetch type " + s.newName +
                               " cannot be used with forward only cursors.");
        const long long size = static_cast<long long>(c.rows.rows.size());
        const long long n = s.exprPos ? evaluate(s.exprPos).toInt() : 0;
        long long target = c.position + 1;
        if (s.newName == "prior")
            target = c.position - 1;
        else if (s.newName == "first")
            target = 0;
        else if (s.newName == "last")
            target = size - 1;
        else if (s.newName == "absolute")
            target = n > 0 ? n - 1 : n < 0 ? size + n : -1;
        else if (s.newName == "relative")
            target = c.position + n;
        if (!s.variables.empty() && !c.rows.columns.empty() && s.variables.size() != c.rows.columns.size())
            throw SqlError(16924, 16,
                           "Cursor Fetch: The number of variables declared in the INTO list must match that "
                           "of selected columns.");
        if (target < 0 || target >= size) {
            c.position = target < 0 ? -1 : size;
            m_fetchStatus = -1;
            if (s.variables.empty()) {
                Recordset empty;
                empty.columns = c.rows.columns;
                empty.types = c.rows.types;
                addRows(out, std::move(empty));
            }
            break;
        }
        c.position = target;
        m_fetchStatus = 0;
        const std::vector<Value>& row = c.rows.rows[static_cast<size_t>(target)];
        if (s.variables.empty()) {
            Recordset one;
            one.columns = c.rows.columns;
            one.types = c.rows.types;
            one.rows.push_back(row);
            addRows(out, std::move(one));
        } else {
            for (size_t i = 0; i < s.variables.size(); ++i)
                assign(s.variables[i].name, row[i]);
        }
        break;
    }
    case Stmt::CloseCursor: {
        Cursor& c = cursor(s.name);
        if (!c.open)
            throw SqlError(16917, 16, "Cursor is not open.");
        c.open = false;
        c.rows = Recordset();
        c.rowids.clear();
        m_cursorRows = 0;
        break;
    }
    default: {
        if (cursor(s.name).open) // DEALLOCATE: it must exist
            m_cursorRows = 0;
        if (!m_cursors.erase(s.name + "@" + std::to_string(m_scope)))
            m_cursors.erase(s.name);
        break;
    }
    }
}

} // namespace sqlserver
