// Finding the ODBC driver the administrator named.
#pragma once

#include <string>
#include <vector>

namespace odbc {

// The drivers the driver manager knows (odbcinst.ini), by name.
std::vector<std::string> registeredDrivers(void* env);

// The driver as SQLDriverConnect takes it: a library path or a registered name as it stands; FreeTDS's
// library itself when the name is FreeTDS's and odbcinst.ini does not register it (Debian's tdsodbc
// installs the library whether or not it is registered).
std::string resolveDriver(const std::string& driver, void* env);

} // namespace odbc
