// Views, and the catalogue of the objects of a database.
#include "sqlserver/sql/EngineTables.h"
#include "sqlserver/sql/Translator.h"

#include <cstring>

namespace sqlserver {

namespace {

constexpr const char* kViewTypesMark = "/* column types: ";
// A view that reads a table-valued function: SQLite keeps its columns only, and statements read its
// select in its place (a SQLite view cannot read the temp schema, where the calls' rows are).
constexpr const char* kModuleViewMark = "/* read in place */ ";

} // namespace

std::string modulesCatalogue(const std::string& db)
{
    return "CREATE TABLE IF NOT EXISTS " + quoteName(db) + "." + std::string(kModulesTableSql + 13);
}

std::string schemaObjects(const std::string& qdb)
{
    return "(SELECT name, CASE type WHEN 'view' THEN 'V' ELSE 'U' END AS type FROM " + qdb +
           ".sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND "
           "name "
           "NOT LIKE '\\_\\_ruvir%' ESCAPE '\\' UNION ALL SELECT name, type FROM " +
           qdb + ".\"__ruvir_modules\")";
}

std::vector<std::string> viewColumnTypes(const std::string& sql)
{
    std::vector<std::string> types;
    const size_t start = sql.find(kViewTypesMark);
    if (start == std::string::npos)
        return types;
    const size_t end = sql.find(" */", start);
    std::string list =
        sql.substr(start + std::strlen(kViewTypesMark), end - start - std::strlen(kViewTypesMark));
    for (size_t pos = 0;;) {
        const size_t semi = list.find("; ", pos);
        types.push_back(list.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos));
        if (semi == std::string::npos)
            return types;
        pos = semi + 2;
    }
}

// CREATE | ALTER VIEW name [(column, ...)] [WITH option, ...] AS select [WITH CHECK OPTION]
Translation Translator::createView(bool alter)
{
    Translation t;
    t.kind = Translation::CreateTable;
    const ObjectName n = objectName();
    const std::string target = targetTable(n, t);
    std::string columns;
    if (peek().isPunct("(")) {
        for (const auto& c : nameList())
            columns += (columns.empty() ? "" : ", ") + quoteName(c);
        columns = " (" + columns + ")";
    }
    if (accept("with"))
        do
            nameToken(); // ENCRYPTION, SCHEMABINDING, VIEW_METADATA
        while (acceptPunct(","));
    expect("as");
    m_localDb = t.targetDb;
    std::string body = select();
    m_localDb.clear();
    if (!m_tableFunctions.empty()) {
        if (!columns.empty())
            unsupported("a column list on a view that reads a table-valued function");
        // SQLite keeps the view's columns, without rows; statements read its select (moduleViewSelect).
        std::string list;
        for (size_t i = 0; i < m_selectNames.size(); ++i) {
            if (m_selectNames[i].empty() && m_ctx.tableFunction) // known only when the batch runs
                throw SqlError(4511, 16,
                               "Create View or Function failed because no column name was specified for "
                               "column " +
                                   std::to_string(i + 1) + ".");
            list += (i ? ", " : "") + std::string("NULL AS ") + quoteName(m_selectNames[i]);
        }
        body = std::string(kModuleViewMark) + "SELECT " + list + " LIMIT 0";
        m_tableFunctions.clear();
    }
    // SQLite knows the declared types of a view's plain columns only: the view's text carries the type
    // of every column for the queries that read it (exact values are stored scaled).
    if (!m_selectComplete)
        for (size_t i = 0; i < m_selectTypes.size() && i < m_selectComputed.size(); ++i)
            if (m_selectTypes[i].isExact() && m_selectComputed[i])
                unsupported("decimal or money expressions in a view that selects * from a system view");
    std::string types;
    for (size_t i = 0; i < m_selectTypes.size(); ++i)
        types += (i ? "; " : "") + (m_selectTypes[i].known() ? m_selectTypes[i].name() : std::string());
    if (accept("with")) {
        expect("check");
        expect("option");
    }
    if (alter)
        t.before.push_back("DROP VIEW " + target);
    t.sql = "CREATE VIEW " + target + columns + " AS " + kViewTypesMark + types + " */ " + body;
    return t;
}

} // namespace sqlserver

namespace sqlserver {

bool isModuleView(const std::string& sql)
{
    return sql.find(kModuleViewMark) != std::string::npos;
}

std::string Translator::moduleViewSelect(const std::string& db, const std::string& name,
                                         const std::string& text)
{
    std::vector<Token> toks;
    std::optional<SqlError> error;
    if (!tokenize(text, toks, error))
        throw *error;
    size_t pos = 0;
    while (pos < toks.size() && toks[pos].kind != TokKind::End && !toks[pos].is("view"))
        ++pos;
    TranslateContext ctx = m_ctx;
    ctx.currentDb = db;
    Translator t(toks, pos + 1, ctx);
    t.m_callPrefix = toLower(name) + "@" + m_callPrefix;
    t.objectName();
    if (t.accept("with"))
        do
            t.nameToken();
        while (t.acceptPunct(","));
    t.expect("as");
    const std::string body = t.select();
    for (auto& call : t.m_tableFunctions) {
        bool seen = false;
        for (const auto& c : m_tableFunctions)
            seen = seen || c.table == call.table;
        if (!seen)
            m_tableFunctions.push_back(std::move(call));
    }
    for (const auto& d : t.databases())
        useDatabase(d);
    m_readsSessionState = true;
    return "(" + body + ")";
}

} // namespace sqlserver
