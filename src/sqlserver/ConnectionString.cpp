#include "sqlserver/ConnectionString.h"

#include "sqlserver/text/Strings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sqlserver {

namespace {

std::string trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

} // namespace

std::optional<ConnectionString> ConnectionString::parse(std::string_view s, std::string& error)
{
    ConnectionString cs;
    size_t i = 0;
    while (i < s.size()) {
        const size_t eq = s.find('=', i);
        const size_t semi = s.find(';', i);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            // A piece without "=": only blanks may stand there.
            const size_t end = semi == std::string_view::npos ? s.size() : semi;
            if (!trim(s.substr(i, end - i)).empty()) {
                error = "The connection string is malformed near '" + trim(s.substr(i, end - i)) + "'.";
                return std::nullopt;
            }
            i = end + 1;
            continue;
        }
        const std::string key = toLower(trim(s.substr(i, eq - i)));
        if (key.empty()) {
            error = "The connection string has a value without a key.";
            return std::nullopt;
        }
        size_t j = eq + 1;
        while (j < s.size() && (s[j] == ' ' || s[j] == '\t'))
            ++j;
        std::string value;
        if (j < s.size() && (s[j] == '"' || s[j] == '\'' || s[j] == '{')) {
            const char close = s[j] == '{' ? '}' : s[j];
            ++j;
            bool closed = false;
            while (j < s.size()) {
                if (s[j] == close) {
                    if (j + 1 < s.size() && s[j + 1] == close) {
                        value += close;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                value += s[j++];
            }
            if (!closed) {
                error = "The connection string has an unterminated quoted value for '" + key + "'.";
                return std::nullopt;
            }
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])))
                ++j;
            if (j < s.size() && s[j] != ';') {
                error = "The connection string has text after the quoted value of '" + key + "'.";
                return std::nullopt;
            }
        } else {
            const size_t end = s.find(';', j);
            value = trim(s.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j));
            j = end == std::string_view::npos ? s.size() : end;
        }
        cs.m_values[key] = value;
        i = j + 1;
    }
    return cs;
}

std::string ConnectionString::value(std::string_view key, const std::string& fallback) const
{
    const auto it = m_values.find(toLower(key));
    return it == m_values.end() ? fallback : it->second;
}

bool ConnectionString::has(std::string_view key) const
{
    return m_values.count(toLower(key)) != 0;
}

std::string ConnectionString::quote(std::string_view value)
{
    // Blanks and control characters are quoted too: parse() trims an unquoted value, and a password with a
    // leading tab is not the password without it.
    const bool plain = !value.empty() && std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F || std::strchr(";'\"{}=", c) != nullptr;
    });
    if (plain)
        return std::string(value);
    std::string r = "\"";
    for (char c : value) {
        if (c == '"')
            r += '"';
        r += c;
    }
    return r + "\"";
}

} // namespace sqlserver
