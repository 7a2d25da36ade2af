// The parameters of a stored procedure, read from the text that made it, for the catalogue views and
// sp_sproc_columns.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace sqlserver::catalog {

struct ProcedureParameter
{
    std::string name;     // as written, with "@"
    std::string typeText; // "varchar(50)", "decimal(18,2)", "int"; a user type by its name
    bool output = false;
};

// The parameters of the CREATE PROCEDURE that opens definition, in order; none when the text is no
// procedure.
std::vector<ProcedureParameter> procedureParameters(const std::string& definition);

// ruvir_procparams(definition): the parameters as a JSON array of objects (name, type, output), for
// json_each.
void registerProcedureParameterFunction(sqlite3* db);

} // namespace sqlserver::catalog
