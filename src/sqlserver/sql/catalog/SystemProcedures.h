// The catalogue procedures drivers and tools call (sp_tables, sp_columns, sp_pkeys, sp_help ...): each
// gives the SQLite queries of its result sets with SQL Server's column names and types.
#pragma once

#include "sqlserver/sql/catalog/CatalogViews.h"
#include "sqlserver/sql/catalog/ProcedureResult.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sqlserver::catalog {

bool isSystemProcedure(std::string_view name);
// The names of the catalogue procedures, in order.
std::vector<std::string> systemProcedureNames();

struct ProcedureCall
{
    std::string name;     // lower case
    std::string database; // the current database
    // The arguments: positional ones (empty name) first matched to the procedure's parameters in order.
    std::vector<std::pair<std::string, std::optional<std::string>>> arguments;
    SessionFacts session;
};

// The result sets of a call, and in databaseToAttach the database it reads. Throws SqlError for an
// unknown parameter (8145) or a missing required one (201).
std::vector<ProcedureResult> runSystemProcedure(const ProcedureCall& call, std::string& databaseToAttach);

} // namespace sqlserver::catalog
