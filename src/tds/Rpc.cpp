#include "tds/Rpc.h"

#include "sqlserver/text/TextCodec.h"
#include "tds/Results.h"
#include "tds/Wire.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace tds {

using sqlserver::Value;

namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr size_t kMaxValue = 64u << 20;

std::string dateText(int64_t daysSince1900, int64_t ms)
{
    int y, m, d;
    civilFrom1900(daysSince1900, y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld:%02lld.%03lld", y, m, d,
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return buf;
}

int64_t daysFromYear1(uint32_t days)
{
    // days since 0001-01-01 to days since 1900-01-01
    return static_cast<int64_t>(days) - 693595;
}

std::string decimalText(bool negative, Uint128 magnitude, int scale)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude > 0);
    while (static_cast<int>(digits.size()) <= scale)
        digits.insert(digits.begin(), '0');
    if (scale > 0)
        digits.insert(digits.end() - scale, '.');
    return (negative ? "-" : "") + digits;
}

std::string hex4(const unsigned char* p, int n, bool reverse)
{
    std::string out;
    char buf[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[reverse ? n - 1 - i : i]);
        out += buf;
    }
    return out;
}

// Reads a value of PLP form: total length, then chunks, then a zero chunk. nullopt for NULL.
bool readPlp(ByteReader& r, std::optional<std::string>& out, std::string& error)
{
    const uint64_t total = r.u64();
    if (total == ~uint64_t{0}) {
        out.reset();
        return !r.failed();
    }
    std::string data;
    for (;;) {
        const uint32_t chunk = r.u32();
        if (r.failed())
            break;
        if (chunk == 0) {
            out = std::move(data);
            return true;
        }
        if (data.size() + chunk > kMaxValue) {
            error = "a parameter value is too large";
            return false;
        }
        data.append(r.bytes(chunk));
    }
    error = "a parameter value ends early";
    return false;
}

std::string text(std::string_view bytes, bool national)
{
    std::string out;
    if (national)
        sqlserver::utf16LeToUtf8(bytes, out);
    else
        sqlserver::gbkToUtf8(bytes, out);
    return out;
}

} // namespace

bool skipAllHeaders(std::string_view& payload, uint64_t* transaction)
{
    ByteReader r(payload);
    const uint32_t total = r.u32();
    if (r.failed() || total < 4 || total > payload.size())
        return false;
    ByteReader h(payload.substr(4, total - 4));
    while (!h.atEnd()) {
        const uint32_t length = h.u32();
        const uint16_t type = h.u16();
        if (h.failed() || length < 6 || length - 6 > h.remaining())
            return false;
        if (type == 2 && length >= 6 + 8 && transaction) {
            ByteReader t(h.bytes(length - 6));
            *transaction = t.u64();
        } else {
            h.skip(length - 6);
        }
    }
    payload.remove_prefix(total);
    return true;
}

bool readTypedValue(ByteReader& r, std::string& sqlType, Value& value, std::string& error)
{
    const uint8_t type = r.u8();
    value = Value();
    auto fixedInt = [&](int n, const char* name) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t{r.u8()} << (8 * i);
        const int shift = 64 - 8 * n;
        value = Value(n == 1 ? static_cast<int64_t>(v) : static_cast<int64_t>(v << shift) >> shift);
        sqlType = name;
    };
    auto floatOf = [&](int n) {
        if (n == 4) {
            const uint32_t bits = r.u32();
            float f;
            std::memcpy(&f, &bits, 4);
            value = Value(static_cast<double>(f));
        } else {
            const uint64_t bits = r.u64();
            double d;
            std::memcpy(&d, &bits, 8);
            value = Value(d);
        }
    };
    auto money = [&](int n) {
        int64_t units;
        if (n == 4) {
            units = static_cast<int32_t>(r.u32());
        } else {
            const uint64_t hi = r.u32();
            const uint64_t lo = r.u32();
            units = static_cast<int64_t>(hi << 32 | lo);
        }
        value = Value(static_cast<double>(units) / 10000.0);
    };
    auto dateTime = [&](int n) {
        if (n == 4) {
            const uint16_t days = r.u16();
            const uint16_t minutes = r.u16();
            value = Value(dateText(days, int64_t{minutes} * 60000));
        } else {
            const auto days = static_cast<int32_t>(r.u32());
            const uint32_t ticks = r.u32();
            value = Value(dateText(days, (int64_t{ticks} * 1000 + 150) / 300));
        }
    };
    // one-byte length, then the value; false when the length does not suit the type
    auto byteLen = [&](auto&& read, std::initializer_list<int> allowed) {
        const uint8_t n = r.u8();
        if (n == 0)
            return true;
        for (int a : allowed)
            if (a == n) {
                read(n);
                return true;
            }
        error = "a parameter value has a length its type does not allow";
        return false;
    };
    switch (type) {
    case 0x1F: // NULL
        sqlType = "int";
        return !r.failed();
    case 0x30:
        fixedInt(1, "tinyint");
        break;
    case 0x32:
        fixedInt(1, "bit");
        break;
    case 0x34:
        fixedInt(2, "smallint");
        break;
    case 0x38:
        fixedInt(4, "int");
        break;
    case 0x7F:
        fixedInt(8, "bigint");
        break;
    case 0x3B:
        sqlType = "real";
        floatOf(4);
        break;
    case 0x3E:
        sqlType = "float";
        floatOf(8);
        break;
    case 0x3C:
        sqlType = "money";
        money(8);
        break;
    case 0x7A:
        sqlType = "smallmoney";
        money(4);
        break;
    case 0x3A:
        sqlType = "smalldatetime";
        dateTime(4);
        break;
    case 0x3D:
        sqlType = "datetime";
        dateTime(8);
        break;
    case 0x26: { // INTN
        const uint8_t max = r.u8();
        sqlType = max == 1 ? "tinyint" : max == 2 ? "smallint" : max == 8 ? "bigint" : "int";
        if (!byteLen([&](int n) { fixedInt(n, sqlType.c_str()); }, {1, 2, 4, 8}))
            return false;
        sqlType = max == 1 ? "tinyint" : max == 2 ? "smallint" : max == 8 ? "bigint" : "int";
        break;
    }
    case 0x68: // BITN
        r.u8();
        sqlType = "bit";
        if (!byteLen([&](int n) { fixedInt(n, "bit"); }, {1}))
            return false;
        break;
    case 0x6D: { // FLTN
        const uint8_t max = r.u8();
        sqlType = max == 4 ? "real" : "float";
        if (!byteLen(floatOf, {4, 8}))
            return false;
        break;
    }
    case 0x6E: { // MONEYN
        const uint8_t max = r.u8();
        sqlType = max == 4 ? "smallmoney" : "money";
        if (!byteLen(money, {4, 8}))
            return false;
        break;
    }
    case 0x6F: { // DATETIMN
        const uint8_t max = r.u8();
        sqlType = max == 4 ? "smalldatetime" : "datetime";
        if (!byteLen(dateTime, {4, 8}))
            return false;
        break;
    }
    case 0x6A:
    case 0x6C:
    case 0x37:
    case 0x3F: { // DECIMALN, NUMERICN (and their legacy forms)
        r.u8();
        const uint8_t precision = r.u8();
        const uint8_t scale = r.u8();
        if (precision == 0 || precision > 38 || scale > precision) {
            error = "a decimal parameter has an impossible precision or scale";
            return false;
        }
        sqlType = "decimal(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
        const uint8_t n = r.u8();
        if (n == 0)
            break;
        if (n < 2 || n > 17) {
            error = "a decimal parameter has a length its type does not allow";
            return false;
        }
        const bool negative = r.u8() == 0;
        Uint128 m = 0;
        for (int i = 0; i < n - 1; ++i)
            m |= Uint128{r.u8()} << (8 * i);
        if (scale == 0 && m <= Uint128{uint64_t{1} << 62})
            value = Value(negative ? -static_cast<int64_t>(m) : static_cast<int64_t>(m));
        else
            value = Value(std::strtod(decimalText(negative, m, scale).c_str(), nullptr));
        break;
    }
    case 0x24: { // GUID
        r.u8();
        sqlType = "uniqueidentifier";
        const uint8_t n = r.u8();
        if (n == 0)
            break;
        if (n != 16) {
            error = "a uniqueidentifier parameter is not 16 bytes";
            return false;
        }
        const std::string_view b = r.bytes(16);
        if (r.failed())
            break;
        const auto* p = reinterpret_cast<const unsigned char*>(b.data());
        value = Value(hex4(p, 4, true) + "-" + hex4(p + 4, 2, true) + "-" + hex4(p + 6, 2, true) + "-" +
                      hex4(p + 8, 2, false) + "-" + hex4(p + 10, 6, false));
        break;
    }
    case 0x28: { // DATEN
        sqlType = "date";
        const uint8_t n = r.u8();
        if (n == 0)
            break;
        if (n != 3) {
            error = "a date parameter is not 3 bytes";
            return false;
        }
        uint32_t days = r.u8();
        days |= uint32_t{r.u8()} << 8;
        days |= uint32_t{r.u8()} << 16;
        value = Value(dateText(daysFromYear1(days), 0).substr(0, 10));
        break;
    }
    case 0x29:
    case 0x2A:
    case 0x2B: { // TIMEN, DATETIME2N, DATETIMEOFFSETN
        const uint8_t scale = r.u8();
        if (scale > 7) {
            error = "a time parameter has a scale beyond 7";
            return false;
        }
        sqlType = type == 0x29 ? "time" : "datetime";
        const uint8_t n = r.u8();
        if (n == 0)
            break;
        const int timeBytes = scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
        const int expected = timeBytes + (type == 0x29 ? 0 : 3) + (type == 0x2B ? 2 : 0);
        if (n != expected) {
            error = "a time parameter has a length its scale does not allow";
            return false;
        }
        uint64_t t = 0;
        for (int i = 0; i < timeBytes; ++i)
            t |= uint64_t{r.u8()} << (8 * i);
        uint64_t units = 1; // of t in a second
        for (int i = 0; i < scale; ++i)
            units *= 10;
        int64_t ms = static_cast<int64_t>(t * 1000 / units);
        int64_t days = 0;
        if (type != 0x29) {
            uint32_t d = r.u8();
            d |= uint32_t{r.u8()} << 8;
            d |= uint32_t{r.u8()} << 16;
            days = daysFromYear1(d);
        }
        if (type == 0x2B) {
            const auto offset = static_cast<int16_t>(r.u16());
            ms += int64_t{offset} * 60000;
            while (ms < 0) {
                ms += 86400000;
                --days;
            }
            while (ms >= 86400000) {
                ms -= 86400000;
                ++days;
            }
        }
        const std::string full = dateText(days, ms);
        value = Value(type == 0x29 ? full.substr(11) : full);
        break;
    }
    case 0xA5:
    case 0xA7:
    case 0xAD:
    case 0xAF:
    case 0xE7:
    case 0xEF: { // BIGVARBIN, BIGVARCHR, BIGBINARY, BIGCHAR, NVARCHAR, NCHAR
        const uint16_t max = r.u16();
        const bool national = type == 0xE7 || type == 0xEF;
        const bool binary = type == 0xA5 || type == 0xAD;
        if (!binary)
            r.skip(5); // collation
        const std::string width = max == 0xFFFF ? "max" : std::to_string(national ? max / 2 : max);
        sqlType = std::string(binary ? "varbinary" : national ? "nvarchar" : "varchar") + "(" + width + ")";
        if (max == 0xFFFF) {
            std::optional<std::string> data;
            if (!readPlp(r, data, error))
                return false;
            if (data)
                value = Value(binary ? *data : text(*data, national));
            break;
        }
        const uint16_t n = r.u16();
        if (n == 0xFFFF)
            break;
        const std::string_view data = r.bytes(n);
        value = Value(binary ? std::string(data) : text(data, national));
        break;
    }
    case 0x22:
    case 0x23:
    case 0x63: { // IMAGE, TEXT, NTEXT
        r.u32();
        if (type != 0x22)
            r.skip(5);
        sqlType = type == 0x22 ? "image" : type == 0x23 ? "text" : "ntext";
        const uint32_t n = r.u32();
        if (n == 0xFFFFFFFF)
            break;
        if (n > kMaxValue) {
            error = "a parameter value is too large";
            return false;
        }
        const std::string_view data = r.bytes(n);
        value = Value(type == 0x22 ? std::string(data) : text(data, type == 0x63));
        break;
    }
    default:
        error = "a parameter has a data type this server does not take (0x" + hex4(&type, 1, false) + ")";
        return false;
    }
    if (r.failed()) {
        error = "a parameter value ends early";
        return false;
    }
    return true;
}

bool parseRpcRequest(std::string_view payload, bool tds72, std::vector<RpcCall>& calls, std::string& error)
{
    calls.clear();
    ByteReader r(payload);
    while (!r.atEnd()) {
        RpcCall call;
        const uint16_t nameLength = r.u16();
        if (nameLength == 0xFFFF) {
            call.procId = r.u16();
        } else {
            if (!sqlserver::utf16LeToUtf8(r.bytes(size_t{nameLength} * 2), call.procName)) {
                error = "the procedure name is not valid UCS-2";
                return false;
            }
        }
        call.options = r.u16();
        if (r.failed()) {
            error = "the procedure call ends early";
            return false;
        }
        while (!r.atEnd()) {
            // A batch separator ends this call; the next follows.
            const size_t at = r.pos();
            const uint8_t peek = static_cast<uint8_t>(payload[at]);
            if (peek == 0x80 || (tds72 && (peek == 0xFF || peek == 0xFE))) {
                r.u8();
                break;
            }
            RpcParam p;
            if (!sqlserver::utf16LeToUtf8(r.bVarchar(), p.name)) {
                error = "a parameter name is not valid UCS-2";
                return false;
            }
            const uint8_t status = r.u8();
            p.output = (status & 0x01) != 0;
            if (r.failed()) {
                error = "the procedure call ends early";
                return false;
            }
            if (!readTypedValue(r, p.sqlType, p.value, error))
                return false;
            call.params.push_back(std::move(p));
            if (call.params.size() > 2100) {
                error = "a procedure call has more than 2100 parameters";
                return false;
            }
        }
        calls.push_back(std::move(call));
        if (calls.size() > 1000) {
            error = "a request has more than 1000 procedure calls";
            return false;
        }
    }
    return true;
}

} // namespace tds
