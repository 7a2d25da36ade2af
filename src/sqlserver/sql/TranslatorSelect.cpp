// Queries: select lists, table sources, joins, the system views.
#include "sqlserver/sql/Translator.h"
#include "sqlserver/sql/catalog/CatalogViews.h"

#include <cstdlib>

namespace sqlserver {

namespace {

// Keeps literals in the statement text (not as parameters) for as long as it lives: in "order by 1" and
// "group by 1" a number names a column.
class LiteralsInText
{
public:
    explicit LiteralsInText(bool& parameterize) : m_flag(parameterize), m_saved(parameterize)
    {
        m_flag = false;
    }
    ~LiteralsInText() { m_flag = m_saved; }
    LiteralsInText(const LiteralsInText&) = delete;
    LiteralsInText& operator=(const LiteralsInText&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

// Window functions may stand in a select list and its ORDER BY, not in its other clauses.
class WindowsAllowed
{
public:
    WindowsAllowed(bool& flag, bool on) : m_flag(flag), m_saved(flag) { m_flag = on; }
    ~WindowsAllowed() { m_flag = m_saved; }
    void set(bool on) { m_flag = on; }
    WindowsAllowed(const WindowsAllowed&) = delete;
    WindowsAllowed& operator=(const WindowsAllowed&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

} // namespace

std::string tableVariableTable(const std::string& name, int scope)
{
    return "@" + toLower(name) + "@" + std::to_string(scope);
}

std::string triggerRowsTable(const std::string& kind, int scope)
{
    return kind + "@" + std::to_string(scope);
}

std::string displayTableName(const std::string& table)
{
    const size_t scope = table.rfind('@');
    return !table.empty() && table[0] == '@' && scope > 0 ? table.substr(0, scope) : table;
}

Translator::ObjectName Translator::objectName()
{
    if (peek().kind == TokKind::Variable) {
        // A table variable: its rows are in a table of the session's own schema.
        const Token& v = next();
        const std::string var = toLower(v.text);
        if (!m_ctx.tableVariable || !m_ctx.tableVariable(var))
            throw SqlError(1087, 15, "Must declare the table variable \"@" + v.text + "\".");
        ObjectName o;
        o.db = kTempSchema;
        o.name = tableVariableTable(var, m_ctx.variableScope);
        o.written = "@" + v.text;
        return o;
    }
    // [server.][db.][schema.]name; "db..name" leaves the schema out.
    std::vector<std::string> parts;
    std::string written;
    for (;;) {
        if (peek().isPunct(".")) {
            parts.emplace_back();
        } else {
            const Token& t = peek();
            const std::string n = nameToken();
            parts.push_back(n);
            written += t.kind == TokKind::QuotedName ? "[" + n + "]" : n;
        }
        if (!peek().isPunct(".") || parts.size() >= 4)
            break;
        next();
        written += ".";
    }
    if (parts.back().empty())
        syntaxError();
    ObjectName o;
    o.written = written;
    o.name = parts.back();
    if (parts.size() >= 2)
        o.schema = parts[parts.size() - 2];
    if (parts.size() >= 3)
        o.db = parts[parts.size() - 3];
    if (parts.size() == 4 && !parts[0].empty() && parts[0] != "." && !equalsIgnoreCase(parts[0], "localhost"))
        unsupported("linked servers");
    if (o.name[0] == '#') { // #local and ##global temporary tables, also when named tempdb..#name
        o.db = kTempSchema;
        o.schema.clear();
    } else if (parts.size() == 1 && m_ctx.triggerScope >= 0 &&
               (equalsIgnoreCase(o.name, "inserted") || equalsIgnoreCase(o.name, "deleted"))) {
        o.db = kTempSchema;
        o.name = triggerRowsTable(toLower(o.name), m_ctx.triggerScope);
    }
    return o;
}

std::string Translator::tableRef(const ObjectName& n)
{
    const std::string db = n.db.empty() ? m_ctx.currentDb : n.db;
    const std::string name = toLower(n.name);
    const std::string schema = toLower(n.schema);
    const std::string qdb = quoteName(db);
    if (n.db.empty() && n.schema.empty() && m_ctes.count(name))
        return quoteName(n.name);
    if (schema == "sys" || schema == "information_schema" || name == "systypes") {
        const catalog::SessionFacts facts{m_ctx.spid, m_ctx.loginName, m_ctx.hostName, m_ctx.appName};
        if (auto view = catalog::catalogView(db, schema, name, facts)) {
            useDatabase("master");
            useDatabase(db);
            return *view;
        }
    }
    if (name == "sysdatabases" || (schema == "sys" && name == "databases")) {
        useDatabase("master");
        return "\"master\".\"sysdatabases\"";
    }
    if (name == "syslogins" || (schema == "sys" && name == "syslogins")) {
        // The logins without their password hashes: password is null, as on SQL Server 2005 and later.
        useDatabase("master");
        return "(SELECT name, name AS loginname, 'master' AS dbname, NULL AS password, 1 AS sysadmin, "
               "1 AS hasaccess, 0 AS denylogin, 0 AS isntname FROM \"master\".\"syslogins\")";
    }
    // The instance's internal tables and SQLite's are out of reach, as if they were not there.
    if (name.rfind("__ruvir", 0) == 0 || name.rfind("sqlite_", 0) == 0)
        throw SqlError(errors::kInvalidObject, "Invalid object name '" + n.name + "'.");
    useDatabase(db);
    if (name == "sysobjects" || (schema == "sys" && name == "objects")) {
        // master's own catalogue tables are system tables ("S"), as on SQL Server.
        const std::string kind = "CASE WHEN name IN ('sysdatabases', 'syslogins') AND " + quoteString(db) +
                                 " = 'master' COLLATE NOCASE THEN 'S' ELSE type END";
        // sysstat & 0xf: 2 a view, 3 a user table, 4 a procedure, 8 a trigger
        return "(SELECT ruvir_objid(name) AS id, name COLLATE NOCASE AS name, " + kind + " AS xtype, " +
               kind +
               " AS type, 1 AS uid, 0 AS parent_obj, CASE type WHEN 'V' THEN 2 WHEN 'P' THEN 4 WHEN 'TR' "
               "THEN 8 "
               "WHEN 'U' THEN 3 ELSE 0 END AS sysstat FROM " +
               schemaObjects(qdb) + ")";
    }
    if (name == "syscolumns" || (schema == "sys" && name == "columns")) {
        return "(SELECT ruvir_objid(m.name) AS id, p.name COLLATE NOCASE AS name, p.cid + 1 AS colid, "
               "p.cid + 1 AS colorder, p.type AS typename, CASE p.\"notnull\" WHEN 0 THEN 1 ELSE 0 END AS "
               "isnullable "
               "FROM " +
               qdb + ".sqlite_master m JOIN pragma_table_info(m.name, " + quoteString(db) +
               ") p WHERE m.type IN ('table','view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
               "AND m.name NOT LIKE '\\_\\_ruvir%' ESCAPE '\\')";
    }
    if (name == "sysindexes" || (schema == "sys" && name == "indexes")) {
        // The indexes made by CREATE INDEX, named as they were created ("Table.Index" inside).
        return "(SELECT ruvir_objid(tbl_name) AS id, ruvir_objid(tbl_name) AS object_id, "
               "substr(name, length(tbl_name) + 2) COLLATE NOCASE AS name, 2 AS indid FROM " +
               qdb +
               ".sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name NOT LIKE '\\_\\_ruvir%' "
               "ESCAPE '\\')";
    }
    if (name == "sysfiles" || (schema == "sys" && name == "database_files")) {
        return "(SELECT fileid, fileid AS file_id, name COLLATE NOCASE AS name, filename, filename AS "
               "physical_name, "
               "CASE type WHEN 'L' THEN 0 ELSE 1 END AS groupid FROM " +
               qdb + ".\"__ruvir_files\")";
    }
    if (schema == "sys")
        unsupported("the system view sys." + n.name);
    if (!m_localDb.empty() && equalsIgnoreCase(db, m_localDb))
        return quoteName(n.name); // inside a view, which reaches only its own database
    return qdb + "." + quoteName(n.name);
}

std::string Translator::select(std::vector<std::string>* assignVars)
{
    Depth depth(*this);
    struct Level
    {
        int& n;
        ~Level() { --n; }
    } level{++m_selectDepth};
    Top top;
    const int aggregates = m_aggregates; // a sub-query's aggregates are not its query's
    std::vector<SqlType> target = std::move(m_targetTypes);
    m_targetTypes.clear();
    const size_t start = m_pos;
    m_targetTypes = target;
    size_t fromOffset = 0;
    std::string sql = selectCore(assignVars, top, &fromOffset);
    std::vector<SqlType> types = m_selectTypes;
    const std::vector<std::string> names = m_selectNames;
    const std::vector<SqlType> firstTypes = m_selectTypes;
    bool complete = m_selectComplete;
    const bool singleRow = m_selectSingleRow;
    struct Branch
    {
        std::string op;
        size_t pos;
        std::string sql;
    };
    std::vector<Branch> more;
    std::vector<std::vector<SqlType>> branchTypes{firstTypes};
    while (peek().is("union") || peek().is("except") || peek().is("intersect")) {
        std::string op = toLower(next().text);
        if (accept("all"))
            op += " all";
        Top moreTop;
        const size_t pos = m_pos;
        m_targetTypes = target;
        std::string branch = selectCore(nullptr, moreTop);
        if (!top.count.empty() || !moreTop.count.empty())
            unsupported("TOP inside a UNION");
        branchTypes.push_back(m_selectTypes);
        for (size_t i = 0; i < types.size() && i < m_selectTypes.size(); ++i)
            types[i] = combinedType(types[i], m_selectTypes[i]);
        complete = complete && m_selectComplete;
        more.push_back({op, pos, branch});
    }
    if (!more.empty() && target.empty()) {
        // The branches' exact columns at the union's one type: translated again with it as their target.
        bool retranslate = false;
        for (const auto& t : types)
            retranslate = retranslate || t.isExact();
        if (retranslate) {
            const size_t end = m_pos;
            m_pos = start;
            m_targetTypes = types;
            Top ignored;
            sql = selectCore(assignVars, ignored);
            for (auto& b : more) {
                m_pos = b.pos;
                m_targetTypes = types;
                b.sql = selectCore(nullptr, ignored);
            }
            m_pos = end;
        }
    }
    m_targetTypes.clear();
    // INTERSECT binds tighter than UNION and EXCEPT; SQLite takes them all left to right, so a run of
    // INTERSECTs after another operator becomes one sub-query.
    for (size_t i = 0; i < more.size();) {
        size_t j = i + 1;
        while (j < more.size() && more[j].op == "intersect")
            ++j;
        if (j == i + 1) {
            sql += " " + more[i].op + " " + more[i].sql;
        } else {
            std::string run = more[i].sql;
            for (size_t k = i + 1; k < j; ++k)
                run += " INTERSECT " + more[k].sql;
            sql += " " + more[i].op + " SELECT * FROM (" + run + ")";
        }
        i = j;
    }
    if (!more.empty())
        m_selectComputed.assign(types.size(), true);
    m_selectTypes = types;
    m_selectNames = names;
    m_firstBranchTypes = firstTypes;
    m_branchTypes = std::move(branchTypes);
    m_selectComplete = complete;
    m_selectSingleRow = more.empty() && singleRow;
    m_aggregates = aggregates;
    std::string order;
    if (peek().is("order")) {
        WindowsAllowed windowsAllowed(m_windowsAllowed, true);
        const bool groupingSet = m_grouping && m_grouping->depth == m_selectDepth;
        m_groupingColumnsNull = groupingSet;
        order = orderBy();
    }
    const std::string core = sql;
    sql += order;
    if (peek().is("offset")) {
        if (order.empty())
            syntaxError();
        sql += offsetFetch(!top.count.empty());
    } else if (top.ties || top.percent) {
        if (top.ties && order.empty())
            throw SqlError(1062, 16,
                           "The TOP N WITH TIES clause is not allowed without a corresponding ORDER BY "
                           "clause.");
        std::string count = top.count;
        if (top.percent) {
            // The share of the rows, rounded up.
            count = "(SELECT CAST(x AS INTEGER) + (x > CAST(x AS INTEGER)) FROM (SELECT count(*) * (" +
                    top.count + ") / 100.0 AS x FROM (" + core + ")))";
        }
        if (top.ties) {
            // As many rows as rank within the first n by the ORDER BY, those tied with the last included.
            count = "(SELECT count(*) FROM (SELECT rank() OVER (" + order.substr(1) + ") AS r" +
                    core.substr(fromOffset) + ") WHERE r <= " + count + ")";
        }
        sql += " LIMIT " + count;
    } else if (!top.count.empty()) {
        sql += " LIMIT " + top.count;
    }
    if (peek().is("for") && peek(1).is("xml") && peek(2).is("path") && peek(3).isPunct("(") &&
        peek(4).kind == TokKind::String && peek(4).text.empty() && peek(5).isPunct(")")) {
        // FOR XML PATH(''): the rows' values as one text, with XML's characters escaped, the idiom
        // that concatenates a column's values.
        m_pos += 6;
        if (m_selectTypes.size() != 1 || m_selectNames.size() != 1 || !m_selectNames[0].empty() ||
            m_selectTypes[0].isExact())
            unsupported("FOR XML PATH but for one unnamed text column");
        const std::string value = "replace(replace(replace(CAST(x.\"\" AS TEXT), '&', '&amp;'), '<', "
                                  "'&lt;'), '>', '&gt;')";
        sql = "SELECT group_concat(" + value + ", '') AS \"\" FROM (" + sql + ") AS x";
        m_selectTypes = {SqlType{SqlType::NVarChar, 0, 0, -1}};
        m_selectNames = {""};
        m_selectComputed = {true};
        m_selectSingleRow = true;
    }
    if (peek().is("option") && peek(1).isPunct("(") && peek(2).is("maxrecursion") &&
        peek(3).kind == TokKind::Number && peek(4).isPunct(")")) {
        // The recursion of a CTE is not limited here: OPTION (MAXRECURSION n) has nothing to set.
        m_pos += 5;
    }
    if (peek().is("for") || peek().is("option"))
        unsupported("the " + toLower(peek().text) + " clause of SELECT");
    return sql;
}

std::string Translator::offsetFetch(bool hasTop)
{
    if (hasTop)
        throw SqlError(10741, 15, "A TOP can not be used in the same query or sub-query as a OFFSET.");
    expect("offset");
    auto count = [this](int number, const char* message) {
        const size_t at = m_pos;
        Expr e = addExpr();
        const Token& t = m_toks[at];
        const bool negative = t.isPunct("-") && m_pos == at + 2;
        const bool zero = t.kind == TokKind::Number && m_pos == at + 1 && std::atof(t.text.c_str()) == 0;
        if (negative || (number == 10744 && zero))
            throw SqlError(number, 16, message);
        if (!e.type.isInteger() && e.type.known())
            throw SqlError(10743, 16, "The number of rows provided for a OFFSET clause must be an integer.");
        return e.sql;
    };
    const std::string offset = count(10742, "The offset specified in a OFFSET clause may not be negative.");
    if (!accept("rows"))
        expect("row");
    std::string limit = "-1";
    if (accept("fetch")) {
        if (!accept("next"))
            expect("first");
        limit = count(10744, "The number of rows provided for a FETCH clause must be greater then zero.");
        if (!accept("rows"))
            expect("row");
        expect("only");
    }
    return " LIMIT " + limit + " OFFSET " + offset;
}

std::string Translator::orderBy()
{
    // "order by 1" names a column: literals stay in the text here.
    LiteralsInText literalsInText(m_parameterize);
    expect("order");
    expect("by");
    std::string sql = " ORDER BY ";
    bool first = true;
    do {
        if (!first)
            sql += ", ";
        first = false;
        sql += orExpr().sql;
        if (accept("desc"))
            sql += " DESC";
        else if (accept("asc"))
            sql += " ASC";
    } while (acceptPunct(","));
    return sql;
}

std::string Translator::selectCore(std::vector<std::string>* assignVars, Top& top, size_t* fromOffset)
{
    if (acceptPunct("(")) {
        std::string inner = select(assignVars);
        expectPunct(")");
        if (fromOffset)
            *fromOffset = 8;
        return "SELECT * FROM (" + inner + ")";
    }
    if (!(m_grouping && m_grouping->depth == m_selectDepth)) {
        // ROLLUP, CUBE, GROUPING SETS: the query once for each set.
        if (auto grouping = groupingSetsAhead()) {
            auto saved = std::move(m_grouping);
            std::string sql = groupingUnion(assignVars, top, std::move(*grouping));
            m_grouping = std::move(saved);
            return sql;
        }
    }
    expect("select");
    // The tables of this query's FROM are in scope for its select list and clauses.
    std::vector<SqlType> target = std::move(m_targetTypes);
    m_targetTypes.clear();
    std::vector<SqlType> types;
    std::vector<bool> computed;
    std::vector<std::string> names;
    bool complete = true;
    // The columns a * stands for, with their types; one column of unknown type where they are not known.
    auto star = [&](const std::string& qualifier) {
        TypedColumns columns;
        if (!starColumns(qualifier, columns)) {
            complete = false;
            columns.assign(1, {std::string(), SqlType{}});
        }
        for (auto& [name, type] : columns) {
            types.push_back(type);
            names.push_back(name);
            computed.push_back(false);
        }
    };
    Scope scope(*this, findFrom(m_pos));
    WindowsAllowed windowsAllowed(m_windowsAllowed, true);
    const bool groupingSet = m_grouping && m_grouping->depth == m_selectDepth;
    m_groupingColumnsNull = groupingSet;
    std::string sql = "SELECT ";
    if (accept("distinct"))
        sql += "DISTINCT ";
    else
        accept("all");
    if (accept("top")) {
        const bool paren = acceptPunct("(");
        if (paren && peek().kind == TokKind::Number && peek(1).isPunct(")")) {
            top.count = next().text;
            next();
        } else if (paren) {
            top.count = "(" + plain(addExpr()).sql + ")";
            expectPunct(")");
        } else {
            const Token& n = next();
            if (n.kind == TokKind::Number)
                top.count = n.text;
            else if (n.kind == TokKind::Variable)
                top.count = "@" + toLower(n.text);
            else
                syntaxError();
        }
        top.percent = accept("percent");
        if (top.percent && top.count.find_first_not_of("0123456789.") == std::string::npos &&
            std::atof(top.count.c_str()) > 100)
            throw SqlError(1031, 16, "Percent values must be between 0 and 100.");
        if (accept("with")) {
            expect("ties");
            top.ties = true;
        }
    }
    int assigned = 0, retrieved = 0;
    const int aggregatesBefore = m_aggregates;
    bool first = true;
    do {
        if (!first)
            sql += ", ";
        first = false;
        const Token& t = peek();
        if (t.isPunct("*")) {
            next();
            sql += appliedStar("").value_or("*");
            ++retrieved;
            star("");
            continue;
        }
        if ((t.kind == TokKind::Ident || t.kind == TokKind::QuotedName) && peek(1).isPunct(".") &&
            peek(2).isPunct("*")) {
            const std::string qualifier = next().text;
            sql += appliedStar(qualifier).value_or(quoteName(qualifier) + ".*");
            next();
            next();
            ++retrieved;
            star(qualifier);
            continue;
        }
        if (t.kind == TokKind::Variable && peek(1).isPunct("=")) {
            next();
            next();
            const std::string var = toLower(t.text);
            if (m_ctx.variableType && !m_ctx.variableType(var))
                throw SqlError(errors::kMustDeclareVariable,
                               "Must declare the scalar variable \"@" + t.text + "\".");
            Expr value = orExpr();
            types.push_back(value.type);
            computed.push_back(true);
            names.emplace_back();
            sql += value.sql;
            if (assignVars)
                assignVars->push_back(var);
            else
                unsupported("assignment to a variable inside a sub-query");
            ++assigned;
            continue;
        }
        std::string alias;
        if ((t.kind == TokKind::QuotedName || (t.kind == TokKind::Ident && !isReserved(t))) &&
            peek(1).isPunct("=")) {
            alias = next().text;
            next();
        }
        const size_t before = m_pos;
        Expr e = orExpr();
        if (types.size() < target.size() && target[types.size()].isExact())
            e = convertTo(e, target[types.size()]);
        types.push_back(e.type);
        computed.push_back(
            !(m_pos - before == 1 || (m_pos - before == 3 && m_toks[before + 1].isPunct("."))));
        sql += e.sql;
        if (alias.empty()) {
            if (accept("as")) {
                const Token& a = next();
                if (a.kind != TokKind::Ident && a.kind != TokKind::QuotedName && a.kind != TokKind::String)
                    syntaxError();
                alias = a.text;
            } else if (peek().kind == TokKind::QuotedName || peek().kind == TokKind::String ||
                       (peek().kind == TokKind::Ident && !isReserved(peek()))) {
                alias = next().text;
            }
        }
        const bool plainColumn =
            m_pos - before == 1 || (m_pos - before == 3 && m_toks[before + 1].isPunct("."));
        names.push_back(!alias.empty() ? alias
                        : plainColumn && m_toks[m_pos - 1].kind != TokKind::Variable &&
                                m_toks[m_pos - 1].kind != TokKind::SysVariable &&
                                m_toks[m_pos - 1].kind != TokKind::String &&
                                m_toks[m_pos - 1].kind != TokKind::Number
                            ? m_toks[m_pos - 1].text
                            : std::string());
        if (!alias.empty())
            sql += " AS " + quoteName(alias);
        else if (!plainColumn || m_toks[before].kind == TokKind::String ||
                 m_toks[before].kind == TokKind::Number || m_toks[before].kind == TokKind::Variable ||
                 m_toks[before].kind == TokKind::SysVariable)
            sql += " AS \"\""; // SQL Server leaves computed columns unnamed
        else if (e.sql.rfind("json_extract(", 0) == 0)
            sql += " AS " + quoteName(names.back()); // a column of a derived table on the right of APPLY
        ++retrieved;
    } while (acceptPunct(","));
    const bool aggregated = m_aggregates > aggregatesBefore;
    if (assigned && retrieved)
        throw SqlError(errors::kSelectAssignsAndRetrieves,
                       "A SELECT statement that assigns a value to a variable must not be combined with "
                       "data-retrieval operations.");
    windowsAllowed.set(false);
    m_groupingColumnsNull = false;
    if (accept("into")) {
        if (!assignVars || m_into)
            unsupported("SELECT ... INTO inside a sub-query or a UNION");
        m_into = objectName();
    }
    if (fromOffset)
        *fromOffset = sql.size();
    const bool hasFrom = peek().is("from");
    if (hasFrom)
        sql += fromClause();
    if (accept("where"))
        sql += " WHERE " + orExpr().sql;
    m_selectSingleRow =
        !hasFrom || (top.count == "1" && !top.percent && !top.ties) || (aggregated && !peek().is("group"));
    if (groupingSet && peek().is("group")) {
        // This grouping set's columns; the rolled-up ones are left out.
        LiteralsInText literalsInText(m_parameterize);
        const Grouping& g = *m_grouping;
        std::string list;
        for (size_t c : g.sets[g.current]) {
            m_pos = g.columns[c];
            list += (list.empty() ? "" : ", ") + orExpr().sql;
        }
        m_pos = g.groupEnd;
        if (!list.empty())
            sql += " GROUP BY " + list;
    } else if (accept("group")) {
        expect("by");
        LiteralsInText literalsInText(m_parameterize);
        sql += " GROUP BY ";
        bool firstGroup = true;
        do {
            if (!firstGroup)
                sql += ", ";
            firstGroup = false;
            sql += orExpr().sql;
        } while (acceptPunct(","));
    }
    if (accept("having")) {
        m_groupingColumnsNull = groupingSet;
        sql += " HAVING " + orExpr().sql;
        m_groupingColumnsNull = false;
    }
    if (!complete) {
        // Past a * of unknown columns the positions are not known: those columns take SQLite's types.
        size_t known = 0;
        while (known < names.size() && (types[known].known() || !names[known].empty() || computed[known]))
            ++known;
        types.resize(known);
    }
    m_selectTypes = types;
    m_selectComputed = computed;
    m_selectNames = names;
    m_selectComplete = complete;
    return sql;
}

std::vector<Translator::FromItem> Translator::fromItems(bool keyword)
{
    if (keyword)
        expect("from");
    std::vector<FromItem> items;
    items.push_back(tableSource());
    for (;;) {
        std::string join;
        if (acceptPunct(",")) {
            join = ", ";
        } else if (accept("inner")) {
            expect("join");
            join = " JOIN ";
        } else if (peek().is("left") || peek().is("right") || peek().is("full")) {
            const std::string kind = toLower(next().text);
            join = kind == "left" ? " LEFT JOIN " : kind == "right" ? " RIGHT JOIN " : " FULL JOIN ";
            accept("outer");
            expect("join");
        } else if ((peek().is("cross") || peek().is("outer")) && peek(1).is("apply")) {
            // The right side sees the left's columns: SQLite's table-valued json_each takes them as
            // arguments. OUTER keeps a left row that has no rows on the right.
            const bool outer = next().is("outer");
            next();
            FromItem item = tableSource(true);
            item.join = outer ? " LEFT JOIN " : " CROSS JOIN ";
            if (outer)
                item.on = "1";
            items.push_back(std::move(item));
            continue;
        } else if (accept("cross")) {
            expect("join");
            join = " CROSS JOIN ";
        } else if (accept("join")) {
            join = " JOIN ";
        } else {
            return items;
        }
        FromItem item = tableSource();
        item.join = join;
        if (join != ", " && join != " CROSS JOIN ") {
            expect("on");
            item.on = orExpr().sql;
        }
        items.push_back(std::move(item));
    }
}

std::string Translator::joinItems(const std::vector<FromItem>& items)
{
    std::string sql;
    for (size_t i = 0; i < items.size(); ++i) {
        sql += (i ? items[i].join : std::string()) + items[i].sql;
        if (i && !items[i].on.empty())
            sql += " ON " + items[i].on;
    }
    return sql;
}

std::string Translator::fromClause()
{
    return " FROM " + joinItems(fromItems());
}

Translator::FromItem Translator::tableSource(bool applied)
{
    FromItem item;
    std::string defaultAlias;
    const TypedColumns* derivedColumns = nullptr;
    if (peek().is("string_split") && peek(1).isPunct("(")) {
        next();
        next();
        const Expr text = orExpr();
        expectPunct(",");
        const Token& sepToken = peek();
        if (sepToken.kind == TokKind::String && peek(1).isPunct(")")) {
            size_t chars = 0;
            for (unsigned char c : sepToken.text)
                if ((c & 0xC0) != 0x80)
                    ++chars;
            if (chars != 1)
                throw SqlError(errors::kSplitSeparator,
                               "Procedure expects parameter 'separator' of type 'nchar(1)/nvarchar(1)'.");
        }
        const Expr separator = orExpr();
        expectPunct(")");
        const std::string rows = "json_each(ruvir_string_split(" + text.sql + ", " + separator.sql + "))";
        // Beside APPLY a sub-query, which shows only the one column to a *.
        item.sql = applied ? rows : "(SELECT value FROM " + rows + ")";
        defaultAlias = "STRING_SPLIT";
    } else if (acceptPunct("(")) {
        size_t inner = 0; // ((select ...)) is a subquery, ((a JOIN b ...) JOIN c ...) a join
        while (peek(inner).isPunct("("))
            ++inner;
        if (inner == 0 && peek().is("values")) {
            // Usually translated already, with its alias and column names.
            const DerivedTable& values = derivedTable(m_pos - 1);
            m_pos = values.end;
            item.alias = values.alias;
            item.bare = "(" + values.sql + ")";
            item.sql = item.bare + " AS " + quoteName(item.alias);
            return item;
        }
        if (!peek(inner).is("select")) {
            // (a JOIN b ON ...): SQLite takes the same form
            item.sql = "(" + joinItems(fromItems(false)) + ")";
            expectPunct(")");
            item.bare = item.sql;
            return item;
        }
        // Usually translated already, when the query's sources were scanned for their columns' types.
        const DerivedTable& derived = derivedTable(m_pos - 1);
        item.sql = "(" + derived.sql + ")";
        if (applied) {
            // Each left row's rows as one JSON array of arrays, which json_each gives back as rows.
            if (derived.columns.empty())
                unsupported("APPLY of a derived table whose columns are not known");
            std::string packed;
            for (const auto& column : derived.columns)
                packed += (packed.empty() ? "" : ", ") + quoteName(column.first);
            item.sql =
                "json_each((SELECT json_group_array(json_array(" + packed + ")) FROM (" + derived.sql + ")))";
        }
        m_pos = derived.end;
        derivedColumns = &derived.columns;
    } else {
        const ObjectName n = objectName();
        item.sql = tableRef(n);
        item.table = n;
        item.isTable = item.sql[0] != '(';
        if (!item.isTable)
            defaultAlias = n.name; // a system view stands as a sub-query named after it
        else if (n.db == kTempSchema &&
                 (n.name.rfind("inserted@", 0) == 0 || n.name.rfind("deleted@", 0) == 0))
            defaultAlias = n.written; // a trigger's inserted and deleted: inserted.column names them
    }
    item.bare = item.sql;
    auto pivotAhead = [this](size_t at) {
        return (peek(at).is("pivot") || peek(at).is("unpivot")) && peek(at + 1).isPunct("(");
    };
    if (pivotAhead(0) || pivotAhead(1) || pivotAhead(2))
        unsupported("PIVOT and UNPIVOT");
    if (accept("as"))
        item.alias = nameToken();
    else if (peek().kind == TokKind::QuotedName || (peek().kind == TokKind::Ident && !isReserved(peek())))
        item.alias = next().text;
    if (peek().is("with") && peek(1).isPunct("(")) {
        // Table hints such as (nolock) have no meaning here.
        next();
        next();
        while (!peek().isPunct(")") && peek().kind != TokKind::End)
            next();
        expectPunct(")");
    }
    if (derivedColumns) {
        // Every column of a derived table is named: the outer query reads it by name.
        for (size_t i = 0; i < derivedColumns->size(); ++i)
            if ((*derivedColumns)[i].first.empty())
                throw SqlError(8155, 16,
                               "No column name was specified for column " + std::to_string(i + 1) + " of '" +
                                   item.alias + "'.");
    }
    if (!item.alias.empty())
        item.sql += " AS " + quoteName(item.alias);
    else if (!defaultAlias.empty())
        item.sql += " AS " + quoteName(defaultAlias);
    return item;
}

std::string Translator::valuesTable(TypedColumns& columns, std::string& alias)
{
    // Just past "(": VALUES (a, b), (c, d) ) [AS] alias (x, y), as a select of SQLite's VALUES whose
    // columns take the names and, like a UNION's, the one type of each column.
    expect("values");
    const size_t rowsPos = m_pos;
    std::vector<std::vector<Expr>> rows;
    auto readRows = [&] {
        rows.clear();
        do {
            expectPunct("(");
            std::vector<Expr> row;
            do
                row.push_back(orExpr());
            while (acceptPunct(","));
            expectPunct(")");
            if (!rows.empty() && row.size() != rows[0].size())
                throw SqlError(10709, 16,
                               "The number of columns for each row in a table value constructor must be the "
                               "same.");
            rows.push_back(std::move(row));
        } while (acceptPunct(","));
    };
    readRows();
    std::vector<SqlType> types(rows[0].size());
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            types[i] = combinedType(types[i], row[i].type);
    bool exact = false;
    for (const auto& t : types)
        exact = exact || t.isExact();
    if (exact) {
        // Again, each exact value at its column's type (literals become parameters anew).
        m_pos = rowsPos;
        readRows();
    }
    expectPunct(")");
    accept("as");
    alias = nameToken();
    std::vector<std::string> names;
    if (acceptPunct("(")) {
        do
            names.push_back(nameToken());
        while (acceptPunct(","));
        expectPunct(")");
    }
    if (names.size() < types.size())
        throw SqlError(8155, 16,
                       "No column name was specified for column " + std::to_string(names.size() + 1) +
                           " of '" + alias + "'.");
    if (names.size() > types.size())
        throw SqlError(8158, 16, "'" + alias + "' has more columns than were specified in the column list.");
    std::string values;
    for (const auto& row : rows) {
        values += values.empty() ? "(" : ", (";
        for (size_t i = 0; i < row.size(); ++i)
            values += (i ? ", " : "") + (types[i].isExact() ? convertTo(row[i], types[i]).sql : row[i].sql);
        values += ")";
    }
    std::string sql = "SELECT ";
    for (size_t i = 0; i < names.size(); ++i)
        sql += (i ? ", " : "") + std::string("column") + std::to_string(i + 1) + " AS " + quoteName(names[i]);
    columns.clear();
    for (size_t i = 0; i < names.size(); ++i)
        columns.emplace_back(names[i], types[i]);
    return sql + " FROM (VALUES " + values + ")";
}

} // namespace sqlserver
