// Parses ADO / OLE DB connection strings: "key=value" pairs separated by ";", keys in any case.
// A value may be quoted with double or single quotes (a doubled quote stands for itself) or with
// braces, so that a value holding ";" survives.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sqlserver {

class ConnectionString
{
public:
    static std::optional<ConnectionString> parse(std::string_view text, std::string& error);

    // The value of a key (any case), or the fallback.
    std::string value(std::string_view key, const std::string& fallback = {}) const;
    bool has(std::string_view key) const;

    // Quotes a value so that parse() gives it back unchanged.
    static std::string quote(std::string_view value);

private:
    std::map<std::string, std::string> m_values; // keys in lower case
};

} // namespace sqlserver
