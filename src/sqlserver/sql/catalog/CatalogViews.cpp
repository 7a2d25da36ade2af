#include "sqlserver/sql/catalog/CatalogViews.h"

#include "sqlserver/sql/EngineTables.h"

#include "sqlserver/sql/catalog/SystemTypes.h"
#include "sqlserver/text/Strings.h"

#include <functional>
#include <map>

namespace sqlserver::catalog {

namespace {

struct Db
{
    std::string q;    // "db": the attached schema, quoted
    std::string lit;  // 'db': its name as a literal
    std::string name; // as given
    const SessionFacts* session = nullptr;
};

// SQL Server's built-in types as rows.
std::string systemTypeRows()
{
    std::string v;
    for (const SystemType& t : systemTypes()) {
        const bool chars = std::string(t.name).find("char") != std::string::npos ||
                           t.name == std::string("text") || t.name == std::string("sysname");
        v += std::string(v.empty() ? "" : ", ") + "(" + quoteString(t.name) + ", " +
             std::to_string(t.systemTypeId) + ", " + std::to_string(t.userTypeId) + ", " +
             std::to_string(t.maxLength) + ", " + std::to_string(t.precision) + ", " +
             std::to_string(t.scale) + ", " + (chars ? "'Chinese_PRC_CI_AS'" : "NULL") + ", " +
             (t.nullable ? "1" : "0") + ")";
    }
    return "(SELECT column1 AS name, column2 AS system_type_id, column3 AS user_type_id, column4 AS "
           "max_length, "
           "column5 AS precision, column6 AS scale, column7 AS collation_name, column8 AS is_nullable FROM "
           "(VALUES " +
           v + "))";
}

const char* const kUserTable =
    " AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND m.name NOT LIKE '\\_\\_ruvir%' ESCAPE '\\'";

// master's own catalogue tables are system tables ("S"), as on SQL Server.
std::string tableType(const Db& d)
{
    return "CASE WHEN m.type = 'view' THEN 'V' WHEN m.name IN ('sysdatabases', 'syslogins') AND " + d.lit +
           " = 'master' COLLATE NOCASE THEN 'S' ELSE 'U' END";
}

// The database's creation time stands for each object's: the objects keep none of their own.
std::string createDate(const Db& d)
{
    return "(SELECT crdate FROM \"master\".\"sysdatabases\" WHERE name = " + d.lit + ")";
}

// Tables and views with their columns: m (sqlite_master) and p (table_info).
std::string columnsFrom(const Db& d)
{
    return d.q + ".sqlite_master m JOIN pragma_table_info(m.name, " + d.lit +
           ") p WHERE m.type IN ('table', 'view')" + kUserTable;
}

// A column's type fact from its declared type.
std::string ti(const std::string& field)
{
    return "ruvir_typeinfo(p.type, '" + field + "')";
}

std::string identityOf()
{
    return kIsIdentityColumnSql;
}

// The foreign keys, one row per column: child, name, "table" (the referenced), seq (from 0), "from",
// "to", on_update, on_delete. A foreign key is the engine's triggers on the two tables, named
// "<table>.<key>.<suffix>"; its columns are those the update triggers watch.
std::string foreignKeyRowsOf(const Db& d)
{
    const auto trigger = [&](const char* alias, const char* suffix) {
        return " JOIN " + d.q + ".sqlite_master " + alias + " ON " + alias + ".type = 'trigger' AND " +
               alias + ".name = c.table_name || '.' || c.name || '." + suffix + "'";
    };
    return "(SELECT c.table_name AS child, c.name AS name, pd.tbl_name AS \"table\", k.key AS seq, k.value "
           "AS "
           "\"from\", json_extract(ruvir_trigger_columns(pu.sql), '$[' || k.key || ']') AS \"to\", CASE WHEN "
           "pu.sql LIKE '%= NEW.%' THEN 'CASCADE' WHEN pu.sql LIKE '%BEGIN UPDATE%' THEN 'SET NULL' ELSE "
           "'NO ACTION' END AS on_update, CASE WHEN pd.sql LIKE '%BEGIN DELETE%' THEN 'CASCADE' WHEN pd.sql "
           "LIKE '%BEGIN UPDATE%' THEN 'SET NULL' ELSE 'NO ACTION' END AS on_delete FROM " +
           d.q + ".\"__ruvir_constraints\" c" + trigger("u", "upd") + trigger("pd", "pdel") +
           trigger("pu", "pupd") + " JOIN json_each(ruvir_trigger_columns(u.sql)) k WHERE c.kind = 'F')";
}

std::string objectRowsOf(const Db& d)
{
    // Each kind of object adds its rows here: name, type, parent table (empty for none), creation time
    // (empty for the database's).
    const std::string kinds[] = {
        "SELECT m.name AS name, " + tableType(d) + " AS type, NULL AS parent, NULL AS created FROM " + d.q +
            ".sqlite_master m WHERE m.type IN ('table', 'view')" + kUserTable,
        "SELECT c.name, 'PK', c.table_name, NULL FROM " + d.q +
            ".\"__ruvir_constraints\" c WHERE c.kind = 'PK'",
        "SELECT f.name, 'F', f.child, NULL FROM " + foreignKeyRowsOf(d) + " f WHERE f.seq = 0",
        "SELECT 'DF_' || m.name || '_' || p.name, 'D', m.name, NULL FROM " + columnsFrom(d) +
            " AND m.type = 'table' AND p.dflt_value IS NOT NULL AND NOT " + identityOf(),
        "SELECT x.name, x.type, NULL, x.created FROM " + d.q + ".\"__ruvir_modules\" x",
    };
    std::string u;
    for (const std::string& k : kinds)
        u += (u.empty() ? "" : " UNION ALL ") + k;
    return "(SELECT o.name COLLATE NOCASE AS name, ruvir_objid(o.name) AS object_id, o.type AS type, "
           "CASE WHEN o.parent IS NULL THEN 0 ELSE ruvir_objid(o.parent) END AS parent_object_id, "
           "o.parent AS parent_name, o.created AS created FROM (" +
           u + ") o)";
}

std::string typeDesc()
{
    return "CASE o.type WHEN 'U' THEN 'USER_TABLE' WHEN 'V' THEN 'VIEW' WHEN 'S' THEN 'SYSTEM_TABLE' WHEN "
           "'PK' "
           "THEN 'PRIMARY_KEY_CONSTRAINT' WHEN 'UQ' THEN 'UNIQUE_CONSTRAINT' WHEN 'F' THEN "
           "'FOREIGN_KEY_CONSTRAINT' WHEN 'D' THEN 'DEFAULT_CONSTRAINT' WHEN 'C' THEN 'CHECK_CONSTRAINT' "
           "WHEN 'P' "
           "THEN 'SQL_STORED_PROCEDURE' WHEN 'FN' THEN 'SQL_SCALAR_FUNCTION' WHEN 'IF' THEN "
           "'SQL_INLINE_TABLE_VALUED_FUNCTION' WHEN 'TF' THEN 'SQL_TABLE_VALUED_FUNCTION' WHEN 'TR' THEN "
           "'SQL_TRIGGER' END";
}

std::string objectColumns(const Db& d)
{
    return "o.name, o.object_id, NULL AS principal_id, 1 AS schema_id, o.parent_object_id, o.type, " +
           typeDesc() + " AS type_desc, coalesce(o.created, " + createDate(d) +
           ") AS create_date, coalesce(o.created, " + createDate(d) +
           ") AS modify_date, CASE o.type WHEN 'S' THEN 1 ELSE 0 END AS is_ms_shipped, 0 AS is_published, 0 "
           "AS "
           "is_schema_published";
}

// The indexes of each table: the primary key (index_id 1, clustered), a heap row for a table without
// one, and the indexes of CREATE INDEX and UNIQUE (index_id 2 on), named as they were created.
std::string indexRows(const Db& d)
{
    return "(SELECT ruvir_objid(m.name) AS object_id, m.name AS table_name, c.name COLLATE NOCASE AS name, 1 "
           "AS "
           "index_id, 1 AS type, 'CLUSTERED' AS type_desc, 1 AS is_unique, 1 AS is_primary_key, 0 AS "
           "is_unique_constraint, NULL AS sqlite_index FROM " +
           d.q + ".sqlite_master m JOIN " + d.q +
           ".\"__ruvir_constraints\" c ON c.table_name = m.name AND c.kind = 'PK' WHERE m.type = 'table'" +
           kUserTable +
           " UNION ALL SELECT ruvir_objid(m.name), m.name, NULL, 0, 0, 'HEAP', 0, 0, 0, NULL FROM " + d.q +
           ".sqlite_master m WHERE m.type = 'table'" + kUserTable + " AND NOT EXISTS (SELECT 1 FROM " + d.q +
           ".\"__ruvir_constraints\" c WHERE c.table_name = m.name AND c.kind = 'PK')"
           " UNION ALL SELECT ruvir_objid(m.name), m.name, CASE WHEN l.origin = 'c' THEN substr(l.name, "
           "length(m.name) + 2) ELSE 'UQ_' || m.name || '_' || l.seq END, l.seq + 2, 2, 'NONCLUSTERED', "
           "l.\"unique\", 0, CASE WHEN l.origin = 'u' THEN 1 ELSE 0 END, l.name FROM " +
           d.q + ".sqlite_master m JOIN pragma_index_list(m.name, " + d.lit +
           ") l WHERE m.type = 'table' AND l.origin <> 'pk'" + kUserTable + ")";
}

// The key columns of each index: (object_id, index_id, key_ordinal, column_id, column name, descending).
std::string indexColumnRows(const Db& d)
{
    return "(SELECT ruvir_objid(m.name) AS object_id, 1 AS index_id, p.pk AS key_ordinal, p.cid + 1 AS "
           "column_id, p.name AS column_name, 0 AS is_descending_key FROM " +
           columnsFrom(d) + " AND m.type = 'table' AND p.pk > 0 AND EXISTS (SELECT 1 FROM " + d.q +
           ".\"__ruvir_constraints\" c WHERE c.table_name = m.name AND c.kind = 'PK')"
           " UNION ALL SELECT ruvir_objid(i.table_name), i.index_id, x.seqno + 1, x.cid + 1, x.name, "
           "x.\"desc\" "
           "FROM " +
           indexRows(d) + " i JOIN pragma_index_xinfo(i.sqlite_index, " + d.lit +
           ") x WHERE i.sqlite_index IS NOT NULL AND x.\"key\" = 1)";
}

// The parameters of each stored procedure: procedure_name, object_id, ordinal, name, decl (a declared
// type ruvir_typeinfo reads), is_output.
std::string parameterRowsOf(const Db& d)
{
    return "(SELECT x.name AS procedure_name, ruvir_objid(x.name) AS object_id, j.key + 1 AS ordinal, "
           "json_extract(j.value, '$.name') AS name, 'PARAM ' || json_extract(j.value, '$.type') AS decl, "
           "json_extract(j.value, '$.output') AS is_output FROM " +
           d.q +
           ".\"__ruvir_modules\" x JOIN json_each(ruvir_procparams(x.definition)) j WHERE x.type = 'P')";
}

std::string pti(const std::string& field)
{
    return "ruvir_typeinfo(r.decl, '" + field + "')";
}

using ViewMaker = std::function<std::string(const Db&)>;

const std::map<std::string, ViewMaker>& views()
{
    static const std::map<std::string, ViewMaker> v = {
        // INFORMATION_SCHEMA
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
        // sys
        {"sys.schemas",
         [](const Db&) {
             return "SELECT s.name COLLATE NOCASE AS name, s.id AS schema_id, s.id AS principal_id FROM "
                    "(SELECT "
                    "'dbo' AS name, 1 AS id UNION ALL SELECT 'guest', 2 UNION ALL SELECT "
                    "'INFORMATION_SCHEMA', 3 "
                    "UNION ALL SELECT 'sys', 4) s";
         }},
        {"sys.objects",
         [](const Db& d) { return "SELECT " + objectColumns(d) + " FROM " + objectRowsOf(d) + " o"; }},
        {"sys.all_objects",
         [](const Db& d) { return "SELECT " + objectColumns(d) + " FROM " + objectRowsOf(d) + " o"; }},
        {"sys.tables",
         [](const Db& d) {
             return "SELECT " + objectColumns(d) +
                    ", 0 AS lob_data_space_id, 0 AS filestream_data_space_id, 0 AS max_column_id_used, 0 AS "
                    "lock_on_bulk_load, 1 AS uses_ansi_nulls, 0 AS is_replicated, 0 AS "
                    "has_replication_filter, 0 AS "
                    "is_merge_published, 0 AS is_sync_tran_subscribed, 0 AS has_unchecked_assembly_data, 0 "
                    "AS "
                    "text_in_row_limit, 0 AS large_value_types_out_of_row, 0 AS is_tracked_by_cdc, 0 AS "
                    "lock_escalation, 'TABLE' AS lock_escalation_desc FROM " +
                    objectRowsOf(d) + " o WHERE o.type = 'U'";
         }},
        {"sys.views",
         [](const Db& d) {
             return "SELECT " + objectColumns(d) +
                    ", 0 AS is_replicated, 0 AS has_replication_filter, 0 AS has_opaque_metadata, 0 AS "
                    "has_unchecked_assembly_data, 0 AS with_check_option, 0 AS is_date_correlation_view "
                    "FROM " +
                    objectRowsOf(d) + " o WHERE o.type = 'V'";
         }},
        {"sys.procedures",
         [](const Db& d) {
             return "SELECT " + objectColumns(d) +
                    ", 0 AS is_auto_executed, 0 AS is_execution_replicated, 0 AS "
                    "is_repl_serializable_only, 0 AS skips_repl_constraints FROM " +
                    objectRowsOf(d) + " o WHERE o.type = 'P'";
         }},
        {"sys.key_constraints",
         [](const Db& d) {
             return "SELECT " + objectColumns(d) +
                    ", CASE o.type WHEN 'PK' THEN 1 ELSE 2 END AS unique_index_id, 0 AS is_system_named "
                    "FROM " +
                    objectRowsOf(d) + " o WHERE o.type IN ('PK', 'UQ')";
         }},
        {"sys.foreign_keys",
         [](const Db& d) {
             return "SELECT " + objectColumns(d) +
                    ", ruvir_objid(f.\"table\") AS referenced_object_id, 1 AS key_index_id, 0 AS "
                    "is_disabled, 0 AS "
                    "is_not_for_replication, 0 AS is_not_trusted, CASE f.on_delete WHEN 'CASCADE' THEN 1 "
                    "WHEN 'SET "
                    "NULL' THEN 2 WHEN 'SET DEFAULT' THEN 3 ELSE 0 END AS delete_referential_action, CASE "
                    "f.on_update "
                    "WHEN 'CASCADE' THEN 1 WHEN 'SET NULL' THEN 2 WHEN 'SET DEFAULT' THEN 3 ELSE 0 END AS "
                    "update_referential_action, 0 AS is_system_named FROM " +
                    objectRowsOf(d) + " o JOIN " + foreignKeyRowsOf(d) +
                    " f ON f.name = o.name AND f.child = o.parent_name AND f.seq = 0 WHERE o.type = 'F'";
         }},
        {"sys.foreign_key_columns",
         [](const Db& d) {
             return "SELECT ruvir_objid(f.name) AS constraint_object_id, f.seq + 1 AS constraint_column_id, "
                    "ruvir_objid(f.child) AS "
                    "parent_object_id, (SELECT p.cid + 1 FROM pragma_table_info(f.child, " +
                    d.lit +
                    ") p WHERE p.name = f.\"from\" COLLATE NOCASE) AS parent_column_id, "
                    "ruvir_objid(f.\"table\") "
                    "AS referenced_object_id, (SELECT p.cid + 1 FROM pragma_table_info(f.\"table\", " +
                    d.lit + ") p WHERE p.name = f.\"to\" COLLATE NOCASE) AS referenced_column_id FROM " +
                    foreignKeyRowsOf(d) + " f";
         }},
        {"sys.default_constraints",
         [](const Db& d) {
             return "SELECT 'DF_' || m.name || '_' || p.name COLLATE NOCASE AS name, ruvir_objid('DF_' || "
                    "m.name || "
                    "'_' || p.name) AS object_id, NULL AS principal_id, 1 AS schema_id, ruvir_objid(m.name) "
                    "AS "
                    "parent_object_id, 'D' AS type, 'DEFAULT_CONSTRAINT' AS type_desc, " +
                    createDate(d) + " AS create_date, " + createDate(d) +
                    " AS modify_date, 0 AS is_ms_shipped, 0 AS is_published, 0 AS is_schema_published, p.cid "
                    "+ 1 AS "
                    "parent_column_id, '(' || p.dflt_value || ')' AS definition, 1 AS is_system_named FROM " +
                    columnsFrom(d) + " AND m.type = 'table' AND p.dflt_value IS NOT NULL AND NOT " +
                    identityOf();
         }},
        {"sys.check_constraints",
         [](const Db& d) {
             return "SELECT " + objectColumns(d) +
                    ", 0 AS is_disabled, 0 AS is_not_for_replication, 0 AS "
                    "is_not_trusted, 0 AS parent_column_id, NULL AS definition, 0 AS "
                    "uses_database_collation, 0 AS "
                    "is_system_named FROM " +
                    objectRowsOf(d) + " o WHERE o.type = 'C'";
         }},
        {"sys.columns",
         [](const Db& d) {
             return "SELECT ruvir_objid(m.name) AS object_id, p.name COLLATE NOCASE AS name, p.cid + 1 AS "
                    "column_id, " +
                    ti("system_type_id") + " AS system_type_id, " + ti("user_type_id") +
                    " AS user_type_id, " + ti("max_length") + " AS max_length, " + ti("precision") +
                    " AS precision, " + ti("scale") + " AS scale, " + ti("collation") +
                    " AS collation_name, CASE WHEN p.\"notnull\" = 0 AND p.pk = 0 THEN 1 ELSE 0 END AS "
                    "is_nullable, 0 AS "
                    "is_ansi_padded, 0 AS is_rowguidcol, CASE WHEN " +
                    identityOf() +
                    " THEN 1 ELSE 0 END AS is_identity, 0 AS is_computed, 0 AS is_filestream, 0 AS "
                    "is_replicated, 0 "
                    "AS is_non_sql_subscribed, 0 AS is_merge_published, 0 AS is_dts_replicated, 0 AS "
                    "is_xml_document, 0 AS xml_collection_id, CASE WHEN p.dflt_value IS NULL OR " +
                    identityOf() +
                    " THEN 0 ELSE "
                    "ruvir_objid('DF_' || m.name || '_' || p.name) END AS default_object_id, 0 AS "
                    "rule_object_id, "
                    "0 AS is_sparse, 0 AS is_column_set FROM " +
                    columnsFrom(d);
         }},
        {"sys.identity_columns",
         [](const Db& d) {
             return "SELECT ruvir_objid(m.name) AS object_id, p.name COLLATE NOCASE AS name, p.cid + 1 AS "
                    "column_id, "
                    "56 AS system_type_id, 56 AS user_type_id, 4 AS max_length, 10 AS precision, 0 AS scale, "
                    "0 AS "
                    "is_nullable, 1 AS is_identity, 0 AS is_computed, 1 AS seed_value, 1 AS increment_value, "
                    "NULL AS "
                    "last_value, 0 AS is_not_for_replication FROM " +
                    columnsFrom(d) + " AND m.type = 'table' AND " + identityOf();
         }},
        {"sys.computed_columns",
         [](const Db&) {
             return "SELECT 0 AS object_id, NULL AS name, 0 AS column_id, 0 AS system_type_id, 0 AS "
                    "user_type_id, "
                    "NULL AS definition, 0 AS is_persisted, 0 AS uses_database_collation WHERE 0";
         }},
        {"sys.parameters",
         [](const Db& d) {
             // SQL Server keeps the defaults of CLR modules only: a T-SQL parameter has none here.
             return "SELECT r.object_id, r.name COLLATE NOCASE AS name, r.ordinal AS parameter_id, " +
                    pti("system_type_id") + " AS system_type_id, " + pti("user_type_id") +
                    " AS user_type_id, " + pti("max_length") + " AS max_length, " + pti("precision") +
                    " AS precision, " + pti("scale") +
                    " AS scale, r.is_output, 0 AS is_cursor_ref, 0 AS has_default_value, 0 AS "
                    "is_xml_document, NULL AS default_value, 0 AS xml_collection_id, 0 AS is_readonly FROM " +
                    parameterRowsOf(d) + " r";
         }},
        {"sys.sql_modules",
         [](const Db& d) {
             return "SELECT ruvir_objid(m.name) AS object_id, m.sql AS definition, 1 AS uses_ansi_nulls, 1 "
                    "AS "
                    "uses_quoted_identifier, 0 AS is_schema_bound, 0 AS uses_database_collation, 0 AS "
                    "is_recompiled, 0 AS null_on_null_input, NULL AS execute_as_principal_id FROM " +
                    d.q + ".sqlite_master m WHERE m.type = 'view'" + kUserTable +
                    " UNION ALL SELECT ruvir_objid(x.name), x.definition, 1, 1, 0, 0, 0, 0, NULL FROM " +
                    d.q + ".\"__ruvir_modules\" x";
         }},
        {"sys.indexes",
         [](const Db& d) {
             return "SELECT i.object_id, i.name, i.index_id, i.type, i.type_desc, i.is_unique, 1 AS "
                    "data_space_id, 0 "
                    "AS ignore_dup_key, i.is_primary_key, i.is_unique_constraint, 0 AS fill_factor, 0 AS "
                    "is_padded, "
                    "0 AS is_disabled, 0 AS is_hypothetical, 1 AS allow_row_locks, 1 AS allow_page_locks, 0 "
                    "AS "
                    "has_filter, NULL AS filter_definition FROM " +
                    indexRows(d) + " i";
         }},
        {"sys.index_columns",
         [](const Db& d) {
             return "SELECT c.object_id, c.index_id, c.key_ordinal AS index_column_id, c.column_id, "
                    "c.key_ordinal, "
                    "0 AS partition_ordinal, c.is_descending_key, 0 AS is_included_column FROM " +
                    indexColumnRows(d) + " c";
         }},
        {"sys.system_views",
         [](const Db&) {
             // The sys. views this catalogue answers, with negative ids as SQL Server's system objects.
             std::string rows;
             int id = -100;
             for (const auto& [key, maker] : views())
                 if (key.rfind("sys.", 0) == 0)
                     rows += std::string(rows.empty() ? "" : " UNION ALL ") + "SELECT " +
                             quoteString(key.substr(4)) + " AS column1, " + std::to_string(--id) +
                             " AS column2";
             return "SELECT v.column1 COLLATE NOCASE AS name, v.column2 AS object_id, NULL AS principal_id, "
                    "4 AS schema_id, 0 AS parent_object_id, 'V' AS type, 'VIEW' AS type_desc, 1 AS "
                    "is_ms_shipped FROM (" +
                    rows + ") v";
         }},
        {"sys.types",
         [](const Db&) {
             return "SELECT t.name COLLATE NOCASE AS name, t.system_type_id, t.user_type_id, 4 AS schema_id, "
                    "NULL "
                    "AS principal_id, t.max_length, t.precision, t.scale, t.collation_name, t.is_nullable, 0 "
                    "AS "
                    "is_user_defined, 0 AS is_assembly_type, 0 AS default_object_id, 0 AS rule_object_id, 0 "
                    "AS "
                    "is_table_type FROM " +
                    systemTypeRows() + " t";
         }},
        {".systypes",
         [](const Db&) {
             return "SELECT t.name, t.system_type_id AS xtype, 0 AS status, t.user_type_id AS xusertype, "
                    "t.max_length "
                    "AS length, t.precision AS xprec, t.scale AS xscale, 0 AS tdefault, 0 AS domain, 4 AS "
                    "uid, 0 AS "
                    "reserved, CASE WHEN t.collation_name IS NULL THEN NULL ELSE 0 END AS collationid, "
                    "t.user_type_id "
                    "AS usertype, 0 AS variable, t.is_nullable AS allownulls, t.system_type_id AS type, NULL "
                    "AS "
                    "printfmt, t.precision AS prec, t.scale, t.collation_name AS collation FROM " +
                    systemTypeRows() + " t";
         }},
        {"sys.databases",
         [](const Db&) {
             return "SELECT d.name, d.dbid AS database_id, NULL AS source_database_id, 1 AS owner_sid, "
                    "d.crdate AS "
                    "create_date, 100 AS compatibility_level, 'Chinese_PRC_CI_AS' AS collation_name, 0 AS "
                    "user_access, 'MULTI_USER' AS user_access_desc, 0 AS is_read_only, 0 AS "
                    "is_auto_close_on, 0 AS "
                    "is_auto_shrink_on, 0 AS state, 'ONLINE' AS state_desc, 0 AS is_in_standby, 3 AS "
                    "recovery_model, "
                    "'SIMPLE' AS recovery_model_desc, 0 AS is_read_committed_snapshot_on, 0 AS "
                    "snapshot_isolation_state, 'OFF' AS snapshot_isolation_state_desc FROM "
                    "\"master\".\"sysdatabases\" "
                    "d";
         }},
        {"sys.dm_exec_sessions",
         [](const Db& d) {
             // This connection only: the others are not known to a session.
             const SessionFacts& s = *d.session;
             return "SELECT " + std::to_string(s.spid) + " AS session_id, ruvir_getdate() AS login_time, " +
                    quoteString(s.host) + " AS host_name, " + quoteString(s.app) +
                    " AS program_name, NULL AS host_process_id, 7 AS client_version, 'ODBC' AS "
                    "client_interface_name, NULL AS security_id, " +
                    quoteString(s.login) + " AS login_name, NULL AS nt_domain, NULL AS nt_user_name, " +
                    quoteString(s.login) +
                    " AS original_login_name, 'running' AS status, 0 AS cpu_time, 0 AS memory_usage, 0 AS "
                    "total_scheduled_time, 0 AS total_elapsed_time, 1 AS is_user_process, 2147483647 AS "
                    "text_size, "
                    "'us_english' AS language, 'mdy' AS date_format, 7 AS date_first, 1 AS "
                    "quoted_identifier, 1 AS "
                    "arithabort, 1 AS ansi_null_dflt_on, 1 AS ansi_defaults, 1 AS ansi_warnings, 1 AS "
                    "ansi_padding, "
                    "1 AS ansi_nulls, 1 AS concat_null_yields_null, 4 AS transaction_isolation_level, -1 AS "
                    "lock_timeout, 0 AS deadlock_priority, 0 AS row_count, 0 AS prev_error, (SELECT dbid "
                    "FROM "
                    "\"master\".\"sysdatabases\" WHERE name = " +
                    d.lit + ") AS database_id";
         }},
    };
    return v;
}

} // namespace

std::string objectRows(const std::string& db)
{
    return objectRowsOf(Db{quoteName(db), quoteString(db), db});
}

std::string foreignKeyRows(const std::string& db)
{
    return foreignKeyRowsOf(Db{quoteName(db), quoteString(db), db});
}

std::string parameterRows(const std::string& db)
{
    return parameterRowsOf(Db{quoteName(db), quoteString(db), db});
}

std::optional<std::string> catalogView(const std::string& db, const std::string& schema,
                                       const std::string& name, const SessionFacts& session)
{
    const auto& v = views();
    const std::string s = toLower(schema);
    const auto it =
        v.find((s == "sys" || s == "information_schema" ? s : std::string()) + "." + toLower(name));
    if (it == v.end())
        return std::nullopt;
    return "(" + it->second(Db{quoteName(db), quoteString(db), db, &session}) + ")";
}

} // namespace sqlserver::catalog
