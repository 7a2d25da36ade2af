#include "sqlserver/Value.h"

#include "sqlserver/text/Strings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sqlserver {

std::string Value::toString() const
{
    if (const auto* s = std::get_if<std::string>(&m_v))
        return *s;
    if (const auto* i = std::get_if<int64_t>(&m_v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&m_v)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", *d);
        return buf;
    }
    return {};
}

int64_t Value::toInt() const
{
    if (const auto* i = std::get_if<int64_t>(&m_v))
        return *i;
    if (const auto* d = std::get_if<double>(&m_v))
        return static_cast<int64_t>(std::llround(*d));
    if (const auto* s = std::get_if<std::string>(&m_v))
        return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

double Value::toDouble() const
{
    if (const auto* i = std::get_if<int64_t>(&m_v))
        return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&m_v))
        return *d;
    if (const auto* s = std::get_if<std::string>(&m_v))
        return std::strtod(s->c_str(), nullptr);
    return 0;
}

int Recordset::columnIndex(std::string_view name) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (equalsIgnoreCase(columns[i], name))
            return static_cast<int>(i);
    return -1;
}

const Value& Recordset::field(std::string_view name) const
{
    static const Value null;
    const int i = columnIndex(name);
    return i < 0 ? null : field(static_cast<size_t>(i));
}

const Value& Recordset::field(size_t index) const
{
    static const Value null;
    if (eof() || index >= rows[m_pos].size())
        return null;
    return rows[m_pos][index];
}

} // namespace sqlserver
