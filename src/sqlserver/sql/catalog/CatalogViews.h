// The catalogue views of a database: INFORMATION_SCHEMA.* and sys.*, as SQLite subqueries over
// sqlite_master, the table_info / index_list pragmas, the foreign keys' triggers and the instance's own
// records. Read-only by construction: each view is a query.
#pragma once

#include <optional>
#include <string>

namespace sqlserver::catalog {

// The connection that asks, for sys.dm_exec_sessions.
struct SessionFacts
{
    int spid = 0;
    std::string login, host, app;
};

// The subquery that stands for schema.name in database db ("INFORMATION_SCHEMA", "TABLES"; "sys",
// "columns"), or nullopt when it is no catalogue view. Names in any case. db is the attached name.
std::optional<std::string> catalogView(const std::string& db, const std::string& schema,
                                       const std::string& name, const SessionFacts& session);

// The SQL Server type of a catalogue view's column where its name tells it: the names of objects, columns,
// schemas and databases are sysname (nvarchar(128)), type_desc nvarchar(60); nullopt for the others,
// which their values type.
std::optional<std::string> catalogColumnType(const std::string& column);

// Every object of the database as (name, object_id, type, parent_object_id): the one list each kind of
// object adds its rows to; sys.objects, sysobjects and OBJECT_ID/OBJECT_NAME read it.
std::string objectRows(const std::string& db);

// Every foreign key's columns as (child, name, "table", seq, "from", "to", on_update, on_delete): seq
// counts from 0, "table" is the referenced table, the rules are 'CASCADE', 'SET NULL' or 'NO ACTION'.
std::string foreignKeyRows(const std::string& db);

// The parameters of every stored procedure as (procedure_name, object_id, ordinal, name, decl, is_output):
// decl is a declared type that ruvir_typeinfo describes; ordinal counts from 1.
std::string parameterRows(const std::string& db);

} // namespace sqlserver::catalog
