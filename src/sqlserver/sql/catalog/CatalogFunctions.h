// SQL functions behind the metadata functions and the catalogue views: schemas and users, server and
// database properties, column properties from a column's declared type, type ids.
#pragma once

struct sqlite3;

namespace sqlserver::catalog {

void registerCatalogFunctions(sqlite3* db);

} // namespace sqlserver::catalog
