// The system objects of every database, as sys.system_objects and sys.all_objects list them: the
// catalogue views and system procedures the instance has and those SQL Server 2008 documents, in schema
// sys (INFORMATION_SCHEMA for its views), with negative object ids.
#include "sqlserver/sql/catalog/SystemProcedures.h"
#include "sqlserver/sql/catalog/ViewSources.h"
#include "sqlserver/text/Strings.h"

#include <set>

namespace sqlserver::catalog::source {

namespace {

// The procedures the session runs itself, beside the catalogue's.
constexpr const char* kSessionProcedures[] = {
    "sp_addtype",        "sp_dboption", "sp_executesql", "sp_getapplock", "sp_helptext",
    "sp_releaseapplock", "sp_rename",   "sp_prepare",    "sp_execute",    "sp_unprepare",
};

// SQL Server 2008's documented system views and procedures, listed beside the instance's own as every
// database of SQL Server lists them (the instance does not answer all of them).
constexpr const char* kListedViews[] = {
    "all_columns",
    "all_parameters",
    "all_sql_modules",
    "all_views",
    "allocation_units",
    "assemblies",
    "assembly_modules",
    "asymmetric_keys",
    "certificates",
    "change_tracking_databases",
    "change_tracking_tables",
    "check_constraints",
    "column_type_usages",
    "computed_columns",
    "configurations",
    "credentials",
    "data_spaces",
    "database_files",
    "database_mirroring",
    "database_permissions",
    "database_principals",
    "database_role_members",
    "default_constraints",
    "destination_data_spaces",
    "dm_db_index_usage_stats",
    "dm_db_partition_stats",
    "dm_exec_connections",
    "dm_exec_query_stats",
    "dm_exec_requests",
    "dm_exec_sessions",
    "dm_exec_sql_text",
    "dm_os_performance_counters",
    "dm_os_wait_stats",
    "dm_tran_active_transactions",
    "dm_tran_locks",
    "endpoints",
    "event_notifications",
    "events",
    "extended_procedures",
    "extended_properties",
    "filegroups",
    "foreign_key_columns",
    "foreign_keys",
    "fulltext_catalogs",
    "fulltext_indexes",
    "function_order_columns",
    "identity_columns",
    "index_columns",
    "internal_tables",
    "key_constraints",
    "linked_logins",
    "login_token",
    "master_files",
    "messages",
    "module_assembly_usages",
    "numbered_procedure_parameters",
    "numbered_procedures",
    "partition_functions",
    "partition_schemes",
    "partitions",
    "plan_guides",
    "server_permissions",
    "server_principals",
    "server_role_members",
    "servers",
    "service_queues",
    "sql_dependencies",
    "sql_logins",
    "stats",
    "stats_columns",
    "symmetric_keys",
    "synonyms",
    "syscolumns",
    "syscomments",
    "sysconstraints",
    "sysdatabases",
    "sysdepends",
    "sysfilegroups",
    "sysfiles",
    "sysforeignkeys",
    "sysindexes",
    "sysindexkeys",
    "syslogins",
    "sysmembers",
    "sysmessages",
    "sysobjects",
    "syspermissions",
    "sysprocesses",
    "sysprotects",
    "sysreferences",
    "sysservers",
    "systypes",
    "sysusers",
    "table_types",
    "trigger_events",
    "triggers",
    "type_assembly_usages",
    "types",
    "user_token",
    "views",
    "xml_indexes",
    "xml_schema_collections",
};
constexpr const char* kListedProcedures[] = {
    "sp_addextendedproperty",
    "sp_addlinkedserver",
    "sp_addlogin",
    "sp_addmessage",
    "sp_addrole",
    "sp_addrolemember",
    "sp_addserver",
    "sp_addsrvrolemember",
    "sp_adduser",
    "sp_attach_db",
    "sp_bindefault",
    "sp_bindrule",
    "sp_change_users_login",
    "sp_changedbowner",
    "sp_configure",
    "sp_createstats",
    "sp_cursor",
    "sp_cursorclose",
    "sp_cursorfetch",
    "sp_cursoropen",
    "sp_cursoroption",
    "sp_defaultdb",
    "sp_defaultlanguage",
    "sp_describe_cursor",
    "sp_detach_db",
    "sp_dropextendedproperty",
    "sp_droplogin",
    "sp_dropmessage",
    "sp_droprole",
    "sp_droprolemember",
    "sp_dropserver",
    "sp_droptype",
    "sp_dropuser",
    "sp_grantdbaccess",
    "sp_grantlogin",
    "sp_helpconstraint",
    "sp_helpfile",
    "sp_helpgroup",
    "sp_helplogins",
    "sp_helprole",
    "sp_helprotect",
    "sp_helpserver",
    "sp_helpsort",
    "sp_helptrigger",
    "sp_helpuser",
    "sp_lock",
    "sp_monitor",
    "sp_password",
    "sp_procoption",
    "sp_recompile",
    "sp_refreshview",
    "sp_renamedb",
    "sp_revokedbaccess",
    "sp_serveroption",
    "sp_setapprole",
    "sp_spaceused",
    "sp_tableoption",
    "sp_unbindefault",
    "sp_unbindrule",
    "sp_updateextendedproperty",
    "sp_updatestats",
    "sp_validname",
    "xp_cmdshell",
    "xp_fixeddrives",
    "xp_logevent",
    "xp_loginconfig",
    "xp_msver",
    "xp_sprintf",
    "xp_sscanf",
};

} // namespace

std::string systemObjectRows()
{
    static const std::string rows = [] {
        struct Object
        {
            std::string name;
            const char* type;
            int schema;
        };
        std::vector<Object> objects;
        std::set<std::string> views(std::begin(kListedViews), std::end(kListedViews));
        for (const auto& [key, maker] : allViews()) {
            const size_t dot = key.find('.');
            if (key.substr(0, dot) == "information_schema")
                objects.push_back({toUpper(key.substr(dot + 1)), "V", 3}); // named in upper case
            else
                views.insert(key.substr(dot + 1)); // sys, and the compatibility views of no schema
        }
        for (const std::string& name : views)
            objects.push_back({name, "V", 4});
        std::set<std::string> procedures(std::begin(kSessionProcedures), std::end(kSessionProcedures));
        procedures.insert(std::begin(kListedProcedures), std::end(kListedProcedures));
        for (const std::string& name : systemProcedureNames())
            procedures.insert(name);
        for (const std::string& name : procedures)
            objects.push_back({name, name.rfind("xp_", 0) == 0 ? "X" : "P", 4});
        std::string values;
        int id = 0;
        for (const Object& o : objects)
            values += (values.empty() ? "" : ", ") + std::string("(") + quoteString(o.name) + ", " +
                      std::to_string(-1000 - ++id) + ", '" + o.type + "', " + std::to_string(o.schema) + ")";
        return "(SELECT column1 AS name, column2 AS object_id, column3 AS type, column4 AS schema_id FROM "
               "(VALUES " +
               values + "))";
    }();
    return rows;
}

} // namespace sqlserver::catalog::source
