#include "sqlserver/sql/DateTriggers.h"

#include "sqlserver/sql/types/SqlType.h"
#include "sqlserver/text/Strings.h"

#include <vector>

namespace sqlserver {

std::string dateTriggerKind(const std::string& type)
{
    const size_t open = type.find('(');
    std::vector<std::string> args;
    if (open != std::string::npos) {
        const size_t close = type.find(')', open);
        std::string arg;
        for (char c :
             type.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1))
            if (c == ',') {
                args.push_back(arg);
                arg.clear();
            } else if (c != ' ') {
                arg += c;
            }
        args.push_back(arg);
    }
    std::string base = toLower(type.substr(0, open));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    const auto t = SqlType::fromName(base, args);
    return t && (t->isDate() || t->kind == SqlType::UniqueIdentifier) ? t->name() : std::string();
}

std::string dateTriggerName(const std::string& table, const std::string& column, bool onInsert)
{
    return table + "." + column + (onInsert ? ".ins" : ".upd");
}

std::string dateTriggerSql(const std::string& db, const std::string& table, const std::string& column,
                           const std::string& kind, bool onInsert, bool earlierForm)
{
    const std::string c = quoteName(column);
    const std::string canonical = "ruvir_datetime(NEW." + c + ", '" + kind + "')";
    const bool bytes = !earlierForm && (kind.rfind("datetimeoffset", 0) == 0 || kind == "uniqueidentifier");
    const std::string when = " FOR EACH ROW WHEN NEW." + c + " IS NOT NULL AND NEW." + c + " IS NOT " +
                             canonical + (bytes ? " COLLATE BINARY" : "") + " BEGIN UPDATE " +
                             quoteName(table) + " SET " + c + " = " + canonical +
                             " WHERE rowid = NEW.rowid; END";
    return "CREATE TRIGGER " + (db.empty() ? std::string() : quoteName(db) + ".") +
           quoteName(dateTriggerName(table, column, onInsert)) +
           (onInsert ? " AFTER INSERT ON " : " AFTER UPDATE OF " + c + " ON ") + quoteName(table) + when;
}

} // namespace sqlserver
