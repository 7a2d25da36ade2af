// A field value and a materialised result set, read by column name in the manner of ADO.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sqlserver {

class Value
{
public:
    Value() = default;
    Value(int64_t v) : m_v(v) {}
    Value(double v) : m_v(v) {}
    Value(std::string v) : m_v(std::move(v)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_v); }
    bool isInteger() const { return std::holds_alternative<int64_t>(m_v); }
    bool isReal() const { return std::holds_alternative<double>(m_v); }
    bool isText() const { return std::holds_alternative<std::string>(m_v); }
    // The text held, without a copy; null when the value is no text.
    const std::string* text() const { return std::get_if<std::string>(&m_v); }

    // Conversions as ADO's AsString / AsInteger give them; null gives "" and 0.
    std::string toString() const;
    int64_t toInt() const;
    double toDouble() const;

    bool operator==(const Value&) const = default;

private:
    std::variant<std::monostate, int64_t, double, std::string> m_v;
};

class Recordset
{
public:
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
    // The SQL Server type of each column as its table declares it ("int", "varchar(50)", "datetime",
    // "decimal(18,2)"), or empty text where the column is an expression or of a table made before the
    // instance recorded types: then only the values tell. May be shorter than columns.
    std::vector<std::string> types;
    // Whether each column can hold no null (a NOT NULL column of a table read straight), where known.
    std::vector<bool> notNull;

    // Cursor over the rows, starting on the first.
    bool eof() const { return m_pos >= rows.size(); }
    void next() { ++m_pos; }
    void first() { m_pos = 0; }
    size_t recordCount() const { return rows.size(); }

    // Index of a column by name, ignoring case; -1 when there is none.
    int columnIndex(std::string_view name) const;
    // Field of the current row; a missing column or a read past the end gives null.
    const Value& field(std::string_view name) const;
    const Value& field(size_t index) const;

private:
    size_t m_pos = 0;
};

} // namespace sqlserver
