// Views, and the catalogue of the objects of a database.
#include "sqlserver/sql/EngineTables.h"
#include "sqlserver/sql/Translator.h"

namespace sqlserver {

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
    const std::string body = select();
    m_localDb.clear();
    // A view keeps the declared types of its plain columns only; an exact expression would be read
    // through it as the scaled number it is stored as.
    for (size_t i = 0; i < m_selectTypes.size() && i < m_selectComputed.size(); ++i)
        if (m_selectTypes[i].isExact() && m_selectComputed[i])
            unsupported("decimal or money expressions in a view (select the table's columns as they are)");
    if (accept("with")) {
        expect("check");
        expect("option");
    }
    if (alter)
        t.before.push_back("DROP VIEW " + target);
    t.sql = "CREATE VIEW " + target + columns + " AS " + body;
    return t;
}

} // namespace sqlserver
