// A result set in TDS: COLMETADATA with a SQL Server type for each column (ColumnPlan.h), and its rows
// (ROW, or NBCROW with a null bitmap from TDS 7.3 on) with each value in its column's form
// (ValueWriter.h).
#pragma once

#include "sqlserver/Value.h"
#include "tds/ColumnPlan.h"
#include "tds/InstanceDates.h"
#include "tds/Tokens.h"
#include "tds/ValueWriter.h"

#include <vector>

namespace tds {

// Writes COLMETADATA and every row of rs.
void writeResultSet(TokenWriter& w, const sqlserver::Recordset& rs);

void writeColumnMetadata(TokenWriter& w, const std::vector<std::string>& names,
                         const std::vector<ColumnPlan>& plans);
// One ROW (or NBCROW). check: the row is not one the plans were made from; a value that does not fit its
// column's plan then throws sqlserver::SqlError (8152, 8115) and nothing is written.
void writeRow(TokenWriter& w, const std::vector<ColumnPlan>& plans, const std::vector<sqlserver::Value>& row,
              bool check);

} // namespace tds
