#include "sqlserver/sql/DateTriggers.h"

#include "sqlserver/text/Strings.h"

namespace sqlserver {

std::string dateTriggerName(const std::string& table, const std::string& column, bool onInsert)
{
    return table + "." + column + (onInsert ? ".ins" : ".upd");
}

std::string dateTriggerSql(const std::string& db, const std::string& table, const std::string& column,
                           const std::string& kind, bool onInsert, bool earlierForm)
{
    const std::string c = quoteName(column);
    const std::string canonical = "ruvir_datetime(NEW." + c + ", '" + kind + "')";
    const bool bytes = !earlierForm && kind.rfind("datetimeoffset", 0) == 0;
    const std::string when = " FOR EACH ROW WHEN NEW." + c + " IS NOT NULL AND NEW." + c + " IS NOT " +
                             canonical + (bytes ? " COLLATE BINARY" : "") + " BEGIN UPDATE " +
                             quoteName(table) + " SET " + c + " = " + canonical +
                             " WHERE rowid = NEW.rowid; END";
    return "CREATE TRIGGER " + (db.empty() ? std::string() : quoteName(db) + ".") +
           quoteName(dateTriggerName(table, column, onInsert)) +
           (onInsert ? " AFTER INSERT ON " : " AFTER UPDATE OF " + c + " ON ") + quoteName(table) + when;
}

} // namespace sqlserver
