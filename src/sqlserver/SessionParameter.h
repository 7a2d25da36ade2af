#pragma once

#include "sqlserver/Value.h"

#include <string>

namespace sqlserver {

// A variable that a batch finds declared, with its SQL Server type ("int", "nvarchar(50)") and value: the
// parameters of sp_executesql and of prepared statements. The name is without "@".
struct SessionParameter
{
    std::string name;
    std::string type;
    Value value;
};

} // namespace sqlserver
