// Cursors: DECLARE ... CURSOR, OPEN, FETCH, CLOSE, DEALLOCATE and @@FETCH_STATUS. OPEN reads the select's
// rows, as a STATIC cursor does; FETCH moves over them and gives a row to variables or as a result set.
#include "sqlserver/Session.h"

namespace sqlserver {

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
        try {
            runSql(tr, rows);
        } catch (...) {
            m_rowLimit = rowLimit;
            throw;
        }
        m_rowLimit = rowLimit;
        m_rowCount = rowCount;
        c.rows = rows.resultSets.empty() ? Recordset() : std::move(rows.resultSets[0]);
        c.position = -1;
        c.open = true;
        m_cursorRows = static_cast<long long>(c.rows.rows.size());
        break;
    }
    case Stmt::FetchCursor: {
        Cursor& c = cursor(s.name);
        if (!c.open)
            throw SqlError(16917, 16, "Cursor is not open.");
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
        break;
    }
    default: {
        cursor(s.name); // DEALLOCATE: it must exist
        if (!m_cursors.erase(s.name + "@" + std::to_string(m_scope)))
            m_cursors.erase(s.name);
        break;
    }
    }
}

} // namespace sqlserver
