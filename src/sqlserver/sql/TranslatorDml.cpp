// Statements that change data: insert (with OUTPUT), update and delete, and the table they write.
#include "sqlserver/sql/Translator.h"

#include <algorithm>

namespace sqlserver {

namespace {

bool isSystemView(const std::string& name)
{
    const std::string n = toLower(name);
    return n == "sysobjects" || n == "syscolumns" || n == "sysdatabases" || n == "sysfiles" ||
           n == "sysindexes";
}

// The logins, the instance's internal tables, SQLite's own and the sys schema: never written by T-SQL.
bool isInternalTable(const std::string& name, const std::string& schema)
{
    const std::string n = toLower(name);
    return n == "syslogins" || n.rfind("__ruvir", 0) == 0 || n.rfind("sqlite_", 0) == 0 ||
           equalsIgnoreCase(schema, "sys") || equalsIgnoreCase(schema, "information_schema") ||
           n == "systypes";
}

} // namespace

std::string Translator::targetTable(const ObjectName& n, Translation& t)
{
    if (isSystemView(n.name) || isInternalTable(n.name, n.schema))
        throw SqlError(errors::kAdHocCatalogUpdate, "Ad hoc updates to system catalogs are not allowed.");
    t.targetDb = n.db.empty() ? m_ctx.currentDb : n.db;
    t.targetTable = n.name;
    useDatabase(t.targetDb);
    return quoteName(t.targetDb) + "." + quoteName(n.name);
}

Translation Translator::insert()
{
    Translation t;
    t.kind = Translation::Insert;
    expect("insert");
    const std::string top = dmlTop();
    accept("into");
    const ObjectName n = objectName();
    t.sql = "INSERT INTO " + targetTable(n, t);
    const auto identity = m_ctx.identity ? m_ctx.identity(t.targetDb, n.name) : std::nullopt;
    bool explicitIdentity = false;
    // The target columns' types: every value is converted to its column's type.
    std::vector<SqlType> types;
    if (peek().isPunct("(") && !peek(1).is("select")) {
        next();
        t.sql += " (";
        bool first = true;
        do {
            const std::string column = nameToken();
            explicitIdentity = explicitIdentity || (identity && equalsIgnoreCase(column, identity->column));
            types.push_back(tableColumnType(t.targetDb, t.targetTable, column));
            t.sql += (first ? "" : ", ") + quoteName(column);
            first = false;
        } while (acceptPunct(","));
        expectPunct(")");
        t.sql += ")";
    } else if (identity && !peek().is("default")) {
        if (identity->insertOn)
            throw SqlError(8101, 16,
                           "An explicit value for the identity column in table '" + n.name +
                               "' can only be specified when a column list is used and IDENTITY_INSERT "
                               "is ON.");
        // Without a column list the values are for every column but the identity.
        std::string list;
        for (const auto& c : identity->columns)
            if (!equalsIgnoreCase(c, identity->column)) {
                list += (list.empty() ? "" : ", ") + quoteName(c);
                types.push_back(tableColumnType(t.targetDb, t.targetTable, c));
            }
        t.sql += " (" + list + ")";
    } else if (m_ctx.tableColumns) {
        for (const auto& column : m_ctx.tableColumns(t.targetDb, t.targetTable))
            types.push_back(tableColumnType(t.targetDb, t.targetTable, column.first));
    }
    if (explicitIdentity) {
        if (!identity->insertOn)
            throw SqlError(544, 16,
                           "Cannot insert explicit value for identity column in table '" + n.name +
                               "' when IDENTITY_INSERT is set to OFF.");
        // A value past the current identity value becomes the current one.
        const std::string c = quoteName(identity->column),
                          table = quoteName(t.targetDb) + "." + quoteName(n.name);
        t.followUp.push_back(
            "UPDATE " + quoteName(t.targetDb) +
            ".\"__ruvir_identity\" SET current = (SELECT CASE WHEN increment > 0 THEN "
            "max(coalesce(current, hi), hi) ELSE min(coalesce(current, lo), lo) END FROM (SELECT "
            "max(" +
            c + ") AS hi, min(" + c + ") AS lo FROM " + table +
            ")) WHERE table_name = " + quoteString(n.name) + " AND EXISTS (SELECT 1 FROM " + table + ")");
    }
    const std::string returning = peek().is("output") ? outputClause(t) : std::string();
    std::string rows; // the rows inserted: VALUES ... or a query
    if (accept("values")) {
        rows = "VALUES ";
        bool firstRow = true;
        do {
            expectPunct("(");
            rows += std::string(firstRow ? "" : ", ") + "(";
            firstRow = false;
            size_t column = 0;
            do {
                Expr value = orExpr();
                if (column < types.size())
                    value = convertTo(value, types[column]);
                rows += (column ? ", " : "") + value.sql;
                ++column;
            } while (acceptPunct(","));
            expectPunct(")");
            rows += ")";
        } while (acceptPunct(","));
    } else if (peek().is("select") || peek().isPunct("(")) {
        m_targetTypes = types;
        rows = select();
    } else if (accept("default")) {
        expect("values");
        t.sql += " DEFAULT VALUES" + returning;
        return t; // one row: nothing to limit
    } else if (peek().is("exec") || peek().is("execute")) {
        unsupported("INSERT ... EXECUTE");
    } else {
        syntaxError();
    }
    const auto limited = [&](const std::string& limit) {
        return t.sql + " SELECT * FROM (" + rows + ") LIMIT " + limit + returning;
    };
    if (!top.empty()) {
        t.sql = limited(top);
    } else {
        t.limitedSql = limited(kRowLimitMark);
        t.sql += " " + rows + returning;
    }
    return t;
}

std::string Translator::currentOf(Translation& t, const std::string& qualifier)
{
    if (!peek().is("current") || !peek(1).is("of"))
        return {};
    m_pos += 2;
    if (peek().is("global") && (peek(1).kind == TokKind::Ident || peek(1).kind == TokKind::QuotedName))
        next();
    t.currentOf = toLower(nameToken());
    // No limit applies: the statement changes the one row.
    return quoteName(qualifier) + ".rowid = " + kCurrentRowMark;
}

std::string Translator::dmlTop()
{
    if (!accept("top"))
        return {};
    Top top;
    topClause(top);
    if (top.percent || top.ties)
        unsupported("TOP ... PERCENT or WITH TIES in INSERT, UPDATE or DELETE");
    return top.count;
}

size_t Translator::skipOutputClause()
{
    const size_t at = m_pos;
    int depth = 0;
    for (; m_toks[m_pos].kind != TokKind::End; ++m_pos) {
        const Token& k = m_toks[m_pos];
        if (k.isPunct("("))
            ++depth;
        else if (k.isPunct(")"))
            --depth;
        else if (depth == 0 && (k.is("from") || k.is("where") || k.isPunct(";")))
            break;
    }
    return at;
}

std::string Translator::outputClauseAt(size_t at, Translation& t, const char* rows)
{
    if (at == 0)
        return {};
    const size_t resume = m_pos;
    m_pos = at;
    std::string returning = outputClause(t, rows);
    m_pos = resume;
    return returning;
}

std::string Translator::outputClause(Translation& t, const char* rows)
{
    expect("output");
    std::string list;
    const auto add = [&](const std::string& column, const std::string& alias) {
        list += (list.empty() ? " RETURNING " : ", ") + quoteName(column) + " AS " + quoteName(alias);
        t.columnTypes.push_back(tableColumnType(t.targetDb, t.targetTable, column));
    };
    do {
        if (!accept(rows))
            unsupported(std::string("OUTPUT of anything but ") + rows + " columns");
        expectPunct(".");
        if (acceptPunct("*")) {
            if (m_ctx.tableColumns)
                for (const auto& column : m_ctx.tableColumns(t.targetDb, t.targetTable))
                    add(column.first, column.first);
            continue;
        }
        const std::string column = nameToken();
        std::string alias = column;
        if (accept("as") || peek().kind == TokKind::QuotedName ||
            (peek().kind == TokKind::Ident && !isReserved(peek()) && !peek().is("values") &&
             !peek().is("select") && !peek().is("default")))
            alias = nameToken();
        add(column, alias);
    } while (acceptPunct(","));
    t.returnsRows = true;
    if (accept("into"))
        outputInto(t);
    return list;
}

void Translator::outputInto(Translation& t)
{
    // OUTPUT ... INTO table [(columns)]: the rows go into the table (or table variable), each value
    // converted to its column's type, instead of to the client.
    const ObjectName into = objectName();
    const std::string db = into.db.empty() ? m_ctx.currentDb : into.db;
    useDatabase(db);
    std::vector<std::string> columns;
    if (peek().isPunct("(")) {
        columns = nameList();
    } else if (m_ctx.tableColumns) {
        const auto identity = m_ctx.identity ? m_ctx.identity(db, into.name) : std::nullopt;
        for (const auto& column : m_ctx.tableColumns(db, into.name))
            if (!identity || !equalsIgnoreCase(identity->column, column.first))
                columns.push_back(column.first);
    }
    if (columns.size() != t.columnTypes.size())
        throw SqlError(errors::kColumnCountMismatch,
                       "Column name or number of supplied values does not match table definition.");
    std::string names, values;
    for (size_t i = 0; i < columns.size(); ++i) {
        Expr value{"?" + std::to_string(i + 1), Ty::Unknown, -1, false, t.columnTypes[i]};
        names += (i ? ", " : "") + quoteName(columns[i]);
        values += (i ? ", " : "") + convertTo(value, tableColumnType(db, into.name, columns[i])).sql;
    }
    t.outputInto = "INSERT INTO " + quoteName(db) + "." + quoteName(into.name) + " (" + names + ") VALUES (" +
                   values + ")";
}

Translation Translator::update()
{
    Translation t;
    t.kind = Translation::Update;
    expect("update");
    const std::string top = dmlTop();
    const ObjectName n = objectName();
    expect("set");
    // The target and the FROM's tables are in scope; the target table answers to its own name.
    const size_t fromPos = findFrom(m_pos);
    Scope scope(*this, fromPos);
    const std::string targetDb = n.db.empty() ? m_ctx.currentDb : n.db;
    std::string targetName = n.name;
    bool inFrom = false;
    for (const ScopeTable& st : m_scopes.back())
        if (equalsIgnoreCase(st.alias, n.name) || (st.alias.empty() && equalsIgnoreCase(st.table, n.name))) {
            targetName = st.table;
            inFrom = true;
        }
    if (!inFrom)
        m_scopes.back().push_back({"", targetDb, "", n.name, {}});
    std::string set, variablesOnly, setValues;
    // Variables assigned in SET (@v = expression, @v = column = expression) are assigned row by row, and
    // every variable the list reads is read as the rows come, so that a row sees the value the one before
    // it gave (SET @n = Seq = @n + 1 numbers the rows).
    const bool assigns = assignsVariables(m_pos);
    m_inAssignment = assigns;
    do {
        if (peek().kind == TokKind::Variable) {
            std::string alone;
            const std::string assigned = variableInUpdate(targetDb, targetName, t, alone);
            if (!assigned.empty())
                set += (set.empty() ? "" : ", ") + assigned;
            else
                variablesOnly += " + (" + alone + " IS NULL)"; // each evaluated: no short cut
            continue;
        }
        const size_t columnPos = m_pos;
        std::string column = nameToken();
        if (acceptPunct("."))
            column = nameToken(); // alias.column: SQLite names the target's columns bare
        Expr assigned;
        if (compoundOperator(m_pos)) { // column += value: column + (value)
            m_pos = columnPos;
            assigned.sql = compoundAssignment(&assigned.ty, &assigned.type);
        } else {
            expectPunct("=");
            assigned = orExpr();
        }
        t.setColumns.push_back(column);
        Expr value = convertTo(assigned, tableColumnType(targetDb, targetName, column));
        set += (set.empty() ? "" : ", ") + quoteName(column) + " = " + value.sql;
        setValues += (setValues.empty() ? "" : ", ") + value.sql;
    } while (acceptPunct(","));
    m_inAssignment = false;
    const size_t output = peek().is("output") ? skipOutputClause() : 0;
    std::vector<FromItem> from;
    if (peek().is("from"))
        from = fromItems();
    std::string where;
    if (accept("where")) {
        where = currentOf(t, n.name);
        if (where.empty())
            where = orExpr().sql;
    }

    // T-SQL names the updated table (or its alias) again in FROM; SQLite joins the target itself, so
    // that item leaves the FROM list, lends its alias to the target, and its join condition joins WHERE.
    const size_t k = targetItem(from, n);
    std::vector<std::string> conditions;
    std::string alias, target;
    const bool outer = std::any_of(from.begin(), from.end(), [](const FromItem& f) {
        return f.join != "" && f.join != ", " && f.join != " JOIN " && f.join != " CROSS JOIN ";
    });
    if (k < from.size() && outer) {
        if (assigns)
            unsupported("variables assigned in UPDATE ... FROM with an outer join");
        return outerJoinUpdate(t, from, k, where, setValues, top, output);
    }
    if (k < from.size()) {
        target = targetTable(from[k].table, t);
        alias = from[k].alias.empty() ? from[k].table.name : from[k].alias;
        // Inner joins only: every join condition may move to WHERE, the joins become a plain list.
        if (!from[k].on.empty())
            conditions.push_back(from[k].on);
        from.erase(from.begin() + static_cast<long>(k));
        for (auto& f : from) {
            if (!f.on.empty())
                conditions.push_back(f.on);
            f.on.clear();
            f.join = ", ";
        }
        target += " AS " + quoteName(alias);
    } else {
        target = targetTable(n, t);
    }
    if (!variablesOnly.empty()) // assigned as each row is updated, its rowid given back unchanged
        set += std::string(set.empty() ? "" : ", ") + "rowid = rowid + 0 * (0" + variablesOnly + ")";
    t.sql = "UPDATE " + target + " SET " + set;
    const std::string joined = from.empty() ? std::string() : joinItems(from);
    if (!joined.empty())
        t.sql += " FROM " + joined;
    if (!where.empty())
        conditions.push_back(where);
    std::string filter;
    for (size_t i = 0; i < conditions.size(); ++i)
        filter += (i ? " AND (" : " WHERE (") + conditions[i] + ")";
    // Limited: the rows are those of the first n rowids the same filter chooses.
    const auto limited = [&](const std::string& limit) {
        const std::string rowid = quoteName(alias.empty() ? t.targetTable : alias) + ".rowid";
        return t.sql + (filter.empty() ? " WHERE " : filter + " AND ") + rowid + " IN (SELECT " + rowid +
               " FROM " + target + (joined.empty() ? "" : ", " + joined) + filter + " LIMIT " + limit + ")";
    };
    const std::string returning = outputClauseAt(output, t, "inserted");
    if (!top.empty()) {
        t.sql = limited(top) + returning;
    } else {
        if (t.currentOf.empty() && returning.empty())
            t.limitedSql = limited(kRowLimitMark);
        t.sql += filter + returning;
    }
    return t;
}

Translation Translator::outerJoinUpdate(Translation& t, const std::vector<FromItem>& from, size_t k,
                                        const std::string& where, const std::string& values,
                                        const std::string& top, size_t output)
{
    // The FROM with its outer joins stays whole, the target among its items; each target row takes the
    // values of its first row there (SQL Server takes one of them too), read by the row's rowid.
    const std::string item = quoteName(from[k].alias.empty() ? from[k].table.name : from[k].alias);
    const std::string target = targetTable(from[k].table, t) + " AS \"ruvir_target\"";
    std::string columns;
    for (const auto& c : t.setColumns)
        columns += (columns.empty() ? "" : ", ") + quoteName(c);
    const std::string joined = joinItems(from);
    const std::string filter = where.empty() ? std::string() : " AND (" + where + ")";
    const auto rows = [&](const std::string& limit) {
        return " WHERE \"ruvir_target\".rowid IN (SELECT " + item + ".rowid FROM " + joined + " WHERE " +
               item + ".rowid IS NOT NULL" + filter + limit + ")";
    };
    t.sql = "UPDATE " + target + " SET (" + columns + ") = (SELECT " + values + " FROM " + joined +
            " WHERE " + item + ".rowid = \"ruvir_target\".rowid" + filter + " LIMIT 1)";
    const std::string returning = outputClauseAt(output, t, "inserted");
    if (t.currentOf.empty() && returning.empty() && top.empty())
        t.limitedSql = t.sql + rows(std::string(" LIMIT ") + kRowLimitMark);
    t.sql += rows(top.empty() ? std::string() : " LIMIT " + top) + returning;
    return t;
}

bool Translator::assignsVariables(size_t pos) const
{
    int depth = 0;
    for (size_t i = pos; i < m_toks.size() && m_toks[i].kind != TokKind::End; ++i) {
        const Token& t = m_toks[i];
        if (t.isPunct("("))
            ++depth;
        else if (t.isPunct(")"))
            --depth;
        else if (depth == 0 && (t.is("from") || t.is("where") || t.is("output") || t.isPunct(";")))
            return false;
        else if (depth == 0 && t.kind == TokKind::Variable && m_toks[i + 1].isPunct("=") &&
                 (m_toks[i - 1].is("set") || m_toks[i - 1].isPunct(",")))
            return true;
    }
    return false;
}

std::string Translator::variableInUpdate(const std::string& db, const std::string& table, Translation& t,
                                         std::string& alone)
{
    const Token& v = next();
    const std::string var = toLower(v.text);
    if (m_ctx.variableType && !m_ctx.variableType(var))
        throw SqlError(errors::kMustDeclareVariable, "Must declare the scalar variable \"@" + v.text + "\".");
    expectPunct("=");
    std::string column;
    if ((peek().kind == TokKind::Ident || peek().kind == TokKind::QuotedName) && peek(1).isPunct("=")) {
        column = nameToken(); // @v = column = expression: both take the column's new value
        next();
    }
    Expr value = orExpr();
    if (!column.empty())
        value = convertTo(value, tableColumnType(db, table, column));
    else if (m_ctx.variableSqlType && isTextValue(value)) // a text read by SET DATEFORMAT
        value = convertTo(value, m_ctx.variableSqlType(var));
    const std::string assign = "ruvir_assign(" + quoteString(var) + ", " + value.sql + ", " +
                               std::to_string(value.type.isExact() ? value.type.s() : -1) + ")";
    if (column.empty()) {
        alone = assign;
        return {};
    }
    t.setColumns.push_back(column);
    return quoteName(column) + " = " + assign;
}

size_t Translator::targetItem(const std::vector<FromItem>& from, const ObjectName& n) const
{
    // The target of UPDATE or DELETE ... FROM is the FROM item it names by alias; by table name, the one
    // unaliased reference of that table, or its only reference when that one is aliased. A table named
    // several times, each with an alias, leaves the target unclear, as SQL Server says.
    auto sameTable = [&](const FromItem& f) {
        return f.isTable && equalsIgnoreCase(f.table.name, n.name) &&
               (n.db.empty() || equalsIgnoreCase(f.table.db.empty() ? m_ctx.currentDb : f.table.db, n.db));
    };
    size_t byTable = from.size(), references = 0;
    for (size_t i = 0; i < from.size(); ++i) {
        const FromItem& f = from[i];
        if (f.isTable && !f.alias.empty() && equalsIgnoreCase(f.alias, n.name) && n.db.empty())
            return i;
        if (sameTable(f)) {
            ++references;
            if (f.alias.empty() || byTable == from.size())
                byTable = f.alias.empty() ? i : (byTable == from.size() ? i : byTable);
        }
    }
    for (size_t i = 0; i < from.size(); ++i)
        if (sameTable(from[i]) && from[i].alias.empty())
            return i;
    if (references == 1)
        return byTable;
    if (references > 1)
        throw SqlError(8154, 16, "The table '" + n.name + "' is ambiguous.");
    return from.size();
}

Translation Translator::remove()
{
    Translation t;
    t.kind = Translation::Delete;
    expect("delete");
    const std::string top = dmlTop();
    accept("from");
    const ObjectName n = objectName();
    const size_t output = peek().is("output") ? skipOutputClause() : 0;
    // OUTPUT deleted...: the rows' values as they are deleted, once the target is known.
    const auto finish = [&]() -> Translation {
        const std::string returning = outputClauseAt(output, t, "deleted");
        t.sql += returning;
        if (!t.limitedSql.empty())
            t.limitedSql += returning;
        return t;
    }; // The rows deleted are chosen by rowid; limited, the first n of them.
    const auto choose = [&](const std::string& target, const std::string& query) {
        t.sql = "DELETE FROM " + target + " WHERE rowid IN (" + query;
        t.limitedSql = top.empty() ? t.sql + " LIMIT " + kRowLimitMark + ")" : std::string();
        t.sql += (top.empty() ? "" : " LIMIT " + top) + ")";
        return finish();
    };
    if (!peek().is("from")) {
        const std::string target = targetTable(n, t);
        t.sql = "DELETE FROM " + target;
        Scope scope(*this, std::string::npos);
        m_scopes.back().push_back({"", t.targetDb, "", n.name, {}});
        std::string where;
        if (accept("where")) {
            if (const std::string current = currentOf(t, n.name); !current.empty()) {
                t.sql += " WHERE " + current;
                return finish();
            }
            where = " WHERE " + orExpr().sql;
        }
        if (top.empty()) {
            t.limitedSql = t.sql + " WHERE rowid IN (SELECT rowid FROM " + target + where + " LIMIT " +
                           kRowLimitMark + ")";
            t.sql += where;
            return finish();
        }
        return choose(target, "SELECT rowid FROM " + target + where);
    }
    // DELETE A FROM T A JOIN ... / DELETE FROM T FROM ...: the rows are chosen by a query over the
    // joined sources and deleted by rowid.
    Scope scope(*this, m_pos);
    std::vector<FromItem> from = fromItems();
    std::string where;
    if (accept("where"))
        where = " WHERE " + orExpr().sql;
    if (const size_t k = targetItem(from, n); k < from.size()) {
        {
            const FromItem& f = from[k];
            const std::string alias = f.alias.empty() ? f.table.name : f.alias;
            return choose(targetTable(f.table, t),
                          "SELECT " + quoteName(alias) + ".rowid FROM " + joinItems(from) + where);
        }
    }
    const std::string target = targetTable(n, t);
    return choose(target,
                  "SELECT " + quoteName(n.name) + ".rowid FROM " + target + ", " + joinItems(from) + where);
}

} // namespace sqlserver
