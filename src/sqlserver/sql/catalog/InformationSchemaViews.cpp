// The INFORMATION_SCHEMA views.
#include "sqlserver/sql/catalog/ViewSources.h"

#include "sqlserver/text/Strings.h"

namespace sqlserver::catalog::source {

namespace {

// The columns of each primary key, foreign key and unique constraint: table_name, column_name, name.
std::string constraintColumnRows(const Db& d)
{
    return "(SELECT m.name AS table_name, p.name AS column_name, c.name AS name FROM " + d.q +
           ".sqlite_master m JOIN pragma_table_info(m.name, " + d.lit + ") p JOIN " + d.q +
           ".\"__ruvir_constraints\" c ON c.table_name = m.name AND c.kind = 'PK' WHERE m.type = 'table' AND "
           "p.pk > 0" +
           kUserTable + " UNION ALL SELECT f.child, f.\"from\", f.name FROM " + foreignKeyRowsOf(d) +
           " f UNION ALL SELECT i.table_name, x.column_name, i.name FROM " + indexRows(d) + " i JOIN " +
           indexColumnRows(d) +
           " x ON x.object_id = i.object_id AND x.index_id = i.index_id WHERE i.is_unique_constraint = 1)";
}

// Schemata, tables, columns, views and constraints.
void addTableViews(ViewMap& v)
{
    v.insert({
        {"information_schema.schemata",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS CATALOG_NAME, s.name AS SCHEMA_NAME, s.name AS SCHEMA_OWNER, NULL AS "
                    "DEFAULT_CHARACTER_SET_CATALOG, NULL AS DEFAULT_CHARACTER_SET_SCHEMA, 'cp936' AS "
                    "DEFAULT_CHARACTER_SET_NAME FROM (SELECT 'dbo' COLLATE NOCASE AS name UNION ALL SELECT "
                    "'guest' UNION ALL "
                    "SELECT 'INFORMATION_SCHEMA' UNION ALL SELECT 'sys') s";
         }},
        {"information_schema.tables",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, m.name COLLATE NOCASE AS "
                    "TABLE_NAME, CASE m.type WHEN 'view' THEN 'VIEW' ELSE 'BASE TABLE' END AS TABLE_TYPE "
                    "FROM " +
                    d.q + ".sqlite_master m WHERE m.type IN ('table', 'view')" + kUserTable + " AND " +
                    tableType(d) + " <> 'S'";
         }},
        {"information_schema.columns",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, m.name COLLATE NOCASE AS "
                    "TABLE_NAME, p.name COLLATE NOCASE AS COLUMN_NAME, p.cid + 1 AS ORDINAL_POSITION, CASE "
                    "WHEN "
                    "p.dflt_value IS NULL OR " +
                    identityOf() +
                    " THEN NULL ELSE '(' || p.dflt_value || ')' END AS COLUMN_DEFAULT, "
                    "CASE WHEN p.\"notnull\" = 0 AND p.pk = 0 THEN 'YES' ELSE 'NO' END AS IS_NULLABLE, " +
                    ti("name") + " AS DATA_TYPE, " + ti("char_length") + " AS CHARACTER_MAXIMUM_LENGTH, " +
                    ti("octet_length") + " AS CHARACTER_OCTET_LENGTH, " + ti("numeric_precision") +
                    " AS NUMERIC_PRECISION, " + ti("radix") + " AS NUMERIC_PRECISION_RADIX, " +
                    ti("numeric_scale") + " AS NUMERIC_SCALE, " + ti("datetime_precision") +
                    " AS DATETIME_PRECISION, NULL AS CHARACTER_SET_CATALOG, NULL AS CHARACTER_SET_SCHEMA, " +
                    ti("charset") +
                    " AS CHARACTER_SET_NAME, NULL AS COLLATION_CATALOG, NULL AS COLLATION_SCHEMA, " +
                    ti("collation") +
                    " AS COLLATION_NAME, NULL AS DOMAIN_CATALOG, NULL AS DOMAIN_SCHEMA, NULL AS DOMAIN_NAME "
                    "FROM " +
                    columnsFrom(d) + " AND " + tableType(d) + " <> 'S'";
         }},
        {"information_schema.views",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, m.name COLLATE NOCASE AS "
                    "TABLE_NAME, m.sql AS VIEW_DEFINITION, 'NONE' AS CHECK_OPTION, 'NO' AS IS_UPDATABLE "
                    "FROM " +
                    d.q + ".sqlite_master m WHERE m.type = 'view'" + kUserTable;
         }},
        {"information_schema.table_constraints",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS CONSTRAINT_CATALOG, 'dbo' AS CONSTRAINT_SCHEMA, o.name AS "
                    "CONSTRAINT_NAME, " +
                    d.lit +
                    " AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, o.parent_name COLLATE NOCASE AS TABLE_NAME, "
                    "CASE "
                    "o.type WHEN 'PK' THEN 'PRIMARY KEY' WHEN 'UQ' THEN 'UNIQUE' WHEN 'F' THEN 'FOREIGN KEY' "
                    "ELSE "
                    "'CHECK' END AS CONSTRAINT_TYPE, 'NO' AS IS_DEFERRABLE, 'NO' AS INITIALLY_DEFERRED "
                    "FROM " +
                    objectRowsOf(d) + " o WHERE o.type IN ('PK', 'UQ', 'F', 'C')";
         }},
        {"information_schema.key_column_usage",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS CONSTRAINT_CATALOG, 'dbo' AS CONSTRAINT_SCHEMA, c.name COLLATE NOCASE AS "
                    "CONSTRAINT_NAME, " +
                    d.lit +
                    " AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, m.name COLLATE NOCASE AS TABLE_NAME, p.name "
                    "COLLATE NOCASE AS COLUMN_NAME, p.pk AS ORDINAL_POSITION FROM " +
                    d.q + ".sqlite_master m JOIN pragma_table_info(m.name, " + d.lit + ") p JOIN " + d.q +
                    ".\"__ruvir_constraints\" c ON c.table_name = m.name AND c.kind = 'PK' WHERE m.type = "
                    "'table' "
                    "AND p.pk > 0" +
                    kUserTable + " UNION ALL SELECT " + d.lit + ", 'dbo', f.name, " + d.lit +
                    ", 'dbo', f.child, f.\"from\", f.seq + 1 FROM " + foreignKeyRowsOf(d) + " f";
         }},
        {"information_schema.constraint_table_usage",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, t.table_name COLLATE NOCASE AS "
                    "TABLE_NAME, " +
                    d.lit +
                    " AS CONSTRAINT_CATALOG, 'dbo' AS CONSTRAINT_SCHEMA, t.name "
                    "COLLATE NOCASE AS CONSTRAINT_NAME FROM " +
                    constraintColumnRows(d) + " t GROUP BY t.table_name, t.name";
         }},
        {"information_schema.constraint_column_usage",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, t.table_name COLLATE NOCASE AS "
                    "TABLE_NAME, t.column_name COLLATE NOCASE AS COLUMN_NAME, " +
                    d.lit +
                    " AS CONSTRAINT_CATALOG, 'dbo' AS CONSTRAINT_SCHEMA, t.name COLLATE NOCASE AS "
                    "CONSTRAINT_NAME FROM " +
                    constraintColumnRows(d) + " t";
         }},
        {"information_schema.referential_constraints",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS CONSTRAINT_CATALOG, 'dbo' AS CONSTRAINT_SCHEMA, f.name COLLATE NOCASE AS "
                    "CONSTRAINT_NAME, " +
                    d.lit +
                    " AS UNIQUE_CONSTRAINT_CATALOG, 'dbo' AS UNIQUE_CONSTRAINT_SCHEMA, (SELECT c.name FROM " +
                    d.q +
                    ".\"__ruvir_constraints\" c WHERE c.table_name = f.\"table\" AND c.kind = 'PK') AS "
                    "UNIQUE_CONSTRAINT_NAME, 'SIMPLE' AS MATCH_OPTION, CASE f.on_update WHEN 'CASCADE' THEN "
                    "'CASCADE' WHEN 'SET NULL' THEN 'SET NULL' WHEN 'SET DEFAULT' THEN 'SET DEFAULT' ELSE "
                    "'NO "
                    "ACTION' END AS UPDATE_RULE, CASE f.on_delete WHEN 'CASCADE' THEN 'CASCADE' WHEN 'SET "
                    "NULL' "
                    "THEN 'SET NULL' WHEN 'SET DEFAULT' THEN 'SET DEFAULT' ELSE 'NO ACTION' END AS "
                    "DELETE_RULE "
                    "FROM " +
                    foreignKeyRowsOf(d) + " f WHERE f.seq = 0";
         }},
        {"information_schema.check_constraints",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS CONSTRAINT_CATALOG, 'dbo' AS CONSTRAINT_SCHEMA, o.name AS "
                    "CONSTRAINT_NAME, NULL AS CHECK_CLAUSE FROM " +
                    objectRowsOf(d) + " o WHERE o.type = 'C'";
         }},
    });
}

// Procedures and their parameters.
void addRoutineViews(ViewMap& v)
{
    v.insert({
        {"information_schema.routines",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS SPECIFIC_CATALOG, 'dbo' AS SPECIFIC_SCHEMA, x.name COLLATE NOCASE AS "
                    "SPECIFIC_NAME, " +
                    d.lit +
                    " AS ROUTINE_CATALOG, 'dbo' AS ROUTINE_SCHEMA, x.name COLLATE NOCASE AS ROUTINE_NAME, "
                    "CASE x.type WHEN 'P' THEN 'PROCEDURE' ELSE 'FUNCTION' END AS ROUTINE_TYPE, NULL AS "
                    "MODULE_CATALOG, NULL AS MODULE_SCHEMA, NULL AS MODULE_NAME, NULL AS UDT_CATALOG, NULL "
                    "AS "
                    "UDT_SCHEMA, NULL AS UDT_NAME, NULL AS DATA_TYPE, NULL AS CHARACTER_MAXIMUM_LENGTH, NULL "
                    "AS CHARACTER_OCTET_LENGTH, NULL AS COLLATION_CATALOG, NULL AS COLLATION_SCHEMA, NULL AS "
                    "COLLATION_NAME, NULL AS CHARACTER_SET_CATALOG, NULL AS CHARACTER_SET_SCHEMA, NULL AS "
                    "CHARACTER_SET_NAME, NULL AS NUMERIC_PRECISION, NULL AS NUMERIC_PRECISION_RADIX, NULL AS "
                    "NUMERIC_SCALE, NULL AS DATETIME_PRECISION, NULL AS INTERVAL_TYPE, NULL AS "
                    "INTERVAL_PRECISION, NULL AS TYPE_UDT_CATALOG, NULL AS TYPE_UDT_SCHEMA, NULL AS "
                    "TYPE_UDT_NAME, NULL AS SCOPE_CATALOG, NULL AS SCOPE_SCHEMA, NULL AS SCOPE_NAME, NULL AS "
                    "MAXIMUM_CARDINALITY, NULL AS DTD_IDENTIFIER, 'SQL' AS ROUTINE_BODY, "
                    "substr(x.definition, "
                    "1, 4000) AS ROUTINE_DEFINITION, NULL AS EXTERNAL_NAME, NULL AS EXTERNAL_LANGUAGE, NULL "
                    "AS "
                    "PARAMETER_STYLE, 'NO' AS IS_DETERMINISTIC, 'MODIFIES' AS SQL_DATA_ACCESS, NULL AS "
                    "IS_NULL_CALL, NULL AS SQL_PATH, 'YES' AS SCHEMA_LEVEL_ROUTINE, -1 AS "
                    "MAX_DYNAMIC_RESULT_SETS, 'NO' AS IS_USER_DEFINED_CAST, 'NO' AS IS_IMPLICITLY_INVOCABLE, "
                    "x.created AS CREATED, x.created AS LAST_ALTERED FROM " +
                    d.q + ".\"__ruvir_modules\" x";
         }},
        {"information_schema.parameters",
         [](const Db& d) {
             return "SELECT " + d.lit +
                    " AS SPECIFIC_CATALOG, 'dbo' AS SPECIFIC_SCHEMA, r.procedure_name COLLATE NOCASE AS "
                    "SPECIFIC_NAME, r.ordinal AS ORDINAL_POSITION, CASE WHEN r.is_output = 1 THEN 'INOUT' "
                    "ELSE 'IN' END AS PARAMETER_MODE, 'NO' AS IS_RESULT, 'NO' AS AS_LOCATOR, r.name COLLATE "
                    "NOCASE AS PARAMETER_NAME, " +
                    pti("name") + " AS DATA_TYPE, " + pti("char_length") + " AS CHARACTER_MAXIMUM_LENGTH, " +
                    pti("octet_length") +
                    " AS CHARACTER_OCTET_LENGTH, NULL AS COLLATION_CATALOG, NULL AS COLLATION_SCHEMA, " +
                    pti("collation") +
                    " AS COLLATION_NAME, NULL AS CHARACTER_SET_CATALOG, NULL AS CHARACTER_SET_SCHEMA, " +
                    pti("charset") + " AS CHARACTER_SET_NAME, " + pti("numeric_precision") +
                    " AS NUMERIC_PRECISION, " + pti("radix") + " AS NUMERIC_PRECISION_RADIX, " +
                    pti("numeric_scale") + " AS NUMERIC_SCALE, " + pti("datetime_precision") +
                    " AS DATETIME_PRECISION, NULL AS INTERVAL_TYPE, NULL AS INTERVAL_PRECISION, NULL AS "
                    "USER_DEFINED_TYPE_CATALOG, NULL AS USER_DEFINED_TYPE_SCHEMA, NULL AS "
                    "USER_DEFINED_TYPE_NAME, NULL AS SCOPE_CATALOG, NULL AS SCOPE_SCHEMA, NULL AS SCOPE_NAME "
                    "FROM " +
                    parameterRowsOf(d) + " r";
         }},
    });
}

} // namespace

void addInformationSchemaViews(ViewMap& views)
{
    addTableViews(views);
    addRoutineViews(views);
}

} // namespace sqlserver::catalog::source
