#include "sqlserver/sql/catalog/CatalogViews.h"

#include "sqlserver/sql/catalog/ViewSources.h"
#include "sqlserver/text/Strings.h"

namespace sqlserver::catalog {

using source::Db;

const source::ViewMap& source::allViews()
{
    static const source::ViewMap v = [] {
        source::ViewMap made;
        source::addInformationSchemaViews(made);
        source::addSysViews(made);
        return made;
    }();
    return v;
}

std::optional<std::string> catalogColumnType(const std::string& column)
{
    const std::string c = toLower(column);
    const auto endsWith = [&](std::string_view tail) {
        return c.size() > tail.size() && c.compare(c.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (c == "name" || endsWith("_name") || endsWith("_catalog") || endsWith("_schema") || endsWith("_owner"))
        return "nvarchar(128)";
    if (c == "type_desc")
        return "nvarchar(60)";
    return std::nullopt;
}

std::string objectRows(const std::string& db)
{
    return source::objectRowsOf(Db{quoteName(db), quoteString(db), db});
}

std::string foreignKeyRows(const std::string& db)
{
    return source::foreignKeyRowsOf(Db{quoteName(db), quoteString(db), db});
}

std::string parameterRows(const std::string& db)
{
    return source::parameterRowsOf(Db{quoteName(db), quoteString(db), db});
}

std::optional<std::string> catalogView(const std::string& db, const std::string& schema,
                                       const std::string& name, const SessionFacts& session)
{
    const auto& v = source::allViews();
    const std::string s = toLower(schema);
    const auto it =
        v.find((s == "sys" || s == "information_schema" ? s : std::string()) + "." + toLower(name));
    if (it == v.end())
        return std::nullopt;
    return "(" + it->second(Db{quoteName(db), quoteString(db), db, &session}) + ")";
}

} // namespace sqlserver::catalog
