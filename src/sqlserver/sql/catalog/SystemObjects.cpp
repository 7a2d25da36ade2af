// The system objects of every database, as sys.system_objects and sys.all_objects list them: the
// catalogue views and the system procedures the instance has, in schema sys (INFORMATION_SCHEMA for
// its views), with negative object ids.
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
        for (const auto& [key, maker] : allViews()) {
            const size_t dot = key.find('.');
            const std::string schema = key.substr(0, dot);
            if (schema == "sys" || schema == "information_schema")
                objects.push_back({key.substr(dot + 1), "V", schema == "sys" ? 4 : 3});
        }
        std::set<std::string> procedures(std::begin(kSessionProcedures), std::end(kSessionProcedures));
        for (const std::string& name : systemProcedureNames())
            procedures.insert(name);
        for (const std::string& name : procedures)
            objects.push_back({name, "P", 4});
        std::string values;
        int id = 0;
        for (const Object& o : objects) {
            // INFORMATION_SCHEMA's views are named in upper case, the others in lower.
            std::string name = o.schema == 3 ? toUpper(o.name) : o.name;
            values += (values.empty() ? "" : ", ") + std::string("(") + quoteString(name) + ", " +
                      std::to_string(-1000 - ++id) + ", '" + o.type + "', " + std::to_string(o.schema) + ")";
        }
        return "(SELECT column1 AS name, column2 AS object_id, column3 AS type, column4 AS schema_id FROM "
               "(VALUES " +
               values + "))";
    }();
    return rows;
}

} // namespace sqlserver::catalog::source
