#include "odbc/Drivers.h"

#include "sqlserver/text/Strings.h"
#include "sqlserver/text/TextCodec.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <glob.h>

namespace odbc {

namespace {

std::string freeTdsLibrary()
{
    for (const char* pattern : {"/usr/lib/*/odbc/libtdsodbc.so", "/usr/lib/odbc/libtdsodbc.so",
                                "/usr/lib64/libtdsodbc.so*", "/usr/local/lib/libtdsodbc.so"}) {
        glob_t found{};
        const bool any = ::glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
        std::string path = any ? found.gl_pathv[0] : "";
        ::globfree(&found);
        if (any)
            return path;
    }
    return {};
}

} // namespace

std::vector<std::string> registeredDrivers(void* env)
{
    std::vector<std::string> names;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[256] = {};
        SQLWCHAR attributes[1024] = {};
        SQLSMALLINT nameLength = 0, attributesLength = 0;
        const SQLRETURN rc =
            SQLDriversW(env, direction, name, 256, &nameLength, attributes, 1024, &attributesLength);
        if (!SQL_SUCCEEDED(rc))
            break;
        names.push_back(sqlserver::utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(name))));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

std::string resolveDriver(const std::string& driver, void* env)
{
    if (driver.find('/') != std::string::npos)
        return driver;
    for (const std::string& name : registeredDrivers(env))
        if (sqlserver::equalsIgnoreCase(name, driver))
            return name;
    if (sqlserver::equalsIgnoreCase(driver, "FreeTDS")) {
        const std::string library = freeTdsLibrary();
        if (!library.empty())
            return library;
    }
    return driver;
}

} // namespace odbc
