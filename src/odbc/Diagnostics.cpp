#include "odbc/Diagnostics.h"

#include "sqlserver/text/TextCodec.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace odbc {

namespace {

// The SQL Server drivers' own diagnostic fields (Microsoft's numbers, which FreeTDS takes over too).
constexpr SQLSMALLINT kDiagMessageState = -1150;
constexpr SQLSMALLINT kDiagSeverity = -1151;
constexpr SQLSMALLINT kDiagLine = -1154;

int integerField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field, bool small)
{
    SQLINTEGER value = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagFieldW(type, handle, record, field, &value, sizeof value, &length);
    if (!SQL_SUCCEEDED(rc))
        return -1;
    // The line is an unsigned two-byte number; the rest are four bytes.
    return small ? static_cast<int>(static_cast<SQLUSMALLINT>(value & 0xFFFF)) : static_cast<int>(value);
}

} // namespace

std::string withoutDriverPrefix(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && text[at] == '[') {
        const size_t close = text.find(']', at);
        if (close == std::string::npos)
            break;
        at = close + 1;
    }
    std::string out = text.substr(at);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::vector<DiagRecord> readDiagnostics(short handleType, void* handle)
{
    std::vector<DiagRecord> records;
    if (!handle)
        return records;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::u16string text(1024, u'\0');
        SQLRETURN rc =
            SQLGetDiagRecW(handleType, handle, i, state, &native, reinterpret_cast<SQLWCHAR*>(text.data()),
                           static_cast<SQLSMALLINT>(text.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.assign(static_cast<size_t>(length) + 1, u'\0');
            rc = SQLGetDiagRecW(handleType, handle, i, state, &native,
                                reinterpret_cast<SQLWCHAR*>(text.data()),
                                static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        text.resize(std::min<size_t>(static_cast<size_t>(length < 0 ? 0 : length), text.size()));
        DiagRecord r;
        for (SQLWCHAR c : state)
            if (c)
                r.sqlState += static_cast<char>(c);
        r.number = static_cast<int>(native);
        r.text = withoutDriverPrefix(sqlserver::utf16ToUtf8(text));
        r.severity = integerField(handleType, handle, i, kDiagSeverity, false);
        r.state = integerField(handleType, handle, i, kDiagMessageState, false);
        r.line = integerField(handleType, handle, i, kDiagLine, true);
        records.push_back(std::move(r));
    }
    return records;
}

std::string failureText(const std::vector<DiagRecord>& records)
{
    constexpr int kLoginFailed = 18456;
    for (const DiagRecord& r : records)
        if (!r.isMessage() && r.number != 0 && r.number != kLoginFailed)
            return r.text;
    for (const DiagRecord& r : records)
        if (!r.isMessage() && r.number != 0)
            return r.text;
    for (const DiagRecord& r : records)
        if (!r.isMessage())
            return r.text;
    return records.empty() ? std::string() : records.front().text;
}

} // namespace odbc
