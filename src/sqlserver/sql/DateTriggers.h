// The triggers that keep a date column in its one canonical text form, as SQL Server's datetime holds
// one value: what is written in another layout is converted, and what is no date fails the statement.
// A uniqueidentifier column has them too, as the kind "uniqueidentifier": its GUIDs in upper case without
// braces (sql/types/Guid.h), and what is no GUID fails with 8169.
#pragma once

#include <string>

namespace sqlserver {

// The kind of date a column of the type written (as "datetime" or "datetime2(3)") holds, as the triggers
// name it, or "uniqueidentifier"; empty for a type of neither.
std::string dateTriggerKind(const std::string& type);

// The trigger's name in the database ("table.column.ins" or "table.column.upd").
std::string dateTriggerName(const std::string& table, const std::string& column, bool onInsert);

// The CREATE TRIGGER statement, as SQLite keeps it in its schema when db is empty (no schema name
// before the trigger's) and as the engine runs it otherwise. kind is the column's date type. A
// datetimeoffset column compares its texts byte for byte here, as its collation takes two offsets of one
// instant for one value (a uniqueidentifier column too: it compares without regard to case); `earlierForm`
// gives the statement as databases kept it before that collation.
std::string dateTriggerSql(const std::string& db, const std::string& table, const std::string& column,
                           const std::string& kind, bool onInsert, bool earlierForm = false);

} // namespace sqlserver
