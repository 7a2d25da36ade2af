#include "tds/ValueWriter.h"

#include "sqlserver/sql/types/Guid.h"
#include "sqlserver/text/TextCodec.h"
#include "tds/InstanceDates.h"
#include "tds/Tokens.h"
#include "tds/TypeBytes.h"
#include "tds/ValueNumbers.h"

#include <cstring>
#include <limits>

namespace tds {

using sqlserver::Value;

namespace {

void writeLongValue(ByteWriter& out, std::string_view data)
{
    out.u8(16);
    out.bytes(std::string(16, '\0')); // text pointer
    out.bytes(std::string(8, '\0'));  // time stamp
    out.u32(static_cast<uint32_t>(data.size()));
    out.bytes(data);
}

// The bytes of a character or binary value as its column sends them: GBK for the narrow character
// types, UCS-2 for the wide ones, as they are for binary.
std::string wireBytes(const ColumnPlan& p, const Value& v)
{
    switch (p.kind) {
    case ColumnPlan::VarChar:
    case ColumnPlan::Text: {
        std::string data;
        sqlserver::utf8ToGbk(v.toString(), data);
        return data;
    }
    case ColumnPlan::NVarChar:
    case ColumnPlan::NText:
        return sqlserver::utf8ToUtf16Le(v.toString());
    default:
        return v.toString();
    }
}

// tinyint, smallint, int, bigint and bit: the value's bytes, least significant first.
bool writeInteger(ByteWriter& out, const ColumnPlan& p, const Value& v)
{
    int64_t i;
    if (!integerIn(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), i))
        return false;
    const int n = p.kind == ColumnPlan::TinyInt || p.kind == ColumnPlan::Bit ? 1
                  : p.kind == ColumnPlan::SmallInt                           ? 2
                  : p.kind == ColumnPlan::Int                                ? 4
                                                                             : 8;
    out.u8(static_cast<uint8_t>(n));
    for (int k = 0; k < n; ++k)
        out.u8(static_cast<uint8_t>(static_cast<uint64_t>(i) >> (8 * k)));
    return true;
}

// real and float: the IEEE bits of a float or a double.
bool writeFloat(ByteWriter& out, const ColumnPlan& p, const Value& v)
{
    long double x;
    bool integral;
    if (!numberOf(v, x, integral))
        return false;
    if (p.kind == ColumnPlan::Real) {
        const float f = static_cast<float>(x);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        out.u8(4);
        out.u32(bits);
    } else {
        const double d = static_cast<double>(x);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out.u8(8);
        out.u64(bits);
    }
    return true;
}

// decimal: a sign byte (1 for positive) and the scaled magnitude, least significant byte first.
bool writeDecimal(ByteWriter& out, const ColumnPlan& p, const Value& v)
{
    Uint128 m;
    bool negative;
    if (!scaled(v, p.precision, p.scale, m, negative))
        return false;
    const int n = decimalBytes(p.precision);
    out.u8(static_cast<uint8_t>(n));
    out.u8(negative && m != 0 ? 0 : 1);
    for (int k = 0; k < n - 1; ++k)
        out.u8(static_cast<uint8_t>(m >> (8 * k)));
    return true;
}

// money (the high half of the ten-thousandths first) and smallmoney.
bool writeMoney(ByteWriter& out, const ColumnPlan& p, const Value& v)
{
    int64_t units;
    if (!moneyUnits(v, p.kind == ColumnPlan::SmallMoney, units))
        return false;
    if (p.kind == ColumnPlan::Money) {
        out.u8(8);
        out.u32(static_cast<uint32_t>(static_cast<uint64_t>(units) >> 32));
        out.u32(static_cast<uint32_t>(static_cast<uint64_t>(units)));
    } else {
        out.u8(4);
        out.u32(static_cast<uint32_t>(static_cast<int32_t>(units)));
    }
    return true;
}

// datetime (days and 1/300 s), smalldatetime (days and minutes) and date (days since 0001-01-01).
bool writeDate(ByteWriter& out, const ColumnPlan& p, const Value& v)
{
    int64_t days, ms;
    if (!dateFits(v, p.kind) || !parseInstanceDate(v.toString(), days, ms))
        return false;
    if (p.kind == ColumnPlan::Date) {
        const int64_t since1 = days - daysFrom1900(1, 1, 1);
        out.u8(3);
        for (int k = 0; k < 3; ++k)
            out.u8(static_cast<uint8_t>(since1 >> (8 * k)));
    } else if (p.kind == ColumnPlan::DateTime) {
        int64_t ticks = (ms * 300 + 500) / 1000;
        if (ticks >= 300LL * 86400) {
            ticks -= 300LL * 86400;
            ++days;
        }
        out.u8(8);
        out.u32(static_cast<uint32_t>(static_cast<int32_t>(days)));
        out.u32(static_cast<uint32_t>(ticks));
    } else {
        int64_t minutes = (ms + 30000) / 60000;
        if (minutes >= 1440) {
            minutes -= 1440;
            ++days;
        }
        out.u8(4);
        out.u16(static_cast<uint16_t>(days));
        out.u16(static_cast<uint16_t>(minutes));
    }
    return true;
}

// time, datetime2 and datetimeoffset: the time in units of the scale, then (datetime2, datetimeoffset)
// the days since 0001-01-01, then (datetimeoffset) the offset; datetimeoffset's time and date are UTC.
bool writeMoment(ByteWriter& out, const ColumnPlan& p, const Value& v)
{
    int64_t days, ticks;
    int offset;
    if (!parseInstanceMoment(v.toString(), days, ticks, offset))
        return false;
    if (p.kind == ColumnPlan::DateTimeOffset) {
        ticks -= offset * 600000000LL;
        const int64_t day = 864000000000LL;
        const int64_t carry = ticks >= 0 ? ticks / day : -((-ticks + day - 1) / day);
        days += carry;
        ticks -= carry * day;
    }
    int64_t unit = 1;
    for (int k = p.scale; k < 7; ++k)
        unit *= 10;
    const uint64_t t = static_cast<uint64_t>(ticks / unit);
    const int timeBytes = p.scale <= 2 ? 3 : p.scale <= 4 ? 4 : 5;
    const int n =
        timeBytes + (p.kind == ColumnPlan::Time ? 0 : 3) + (p.kind == ColumnPlan::DateTimeOffset ? 2 : 0);
    out.u8(static_cast<uint8_t>(n));
    for (int k = 0; k < timeBytes; ++k)
        out.u8(static_cast<uint8_t>(t >> (8 * k)));
    if (p.kind != ColumnPlan::Time) {
        const int64_t since1 = days - daysFrom1900(1, 1, 1);
        for (int k = 0; k < 3; ++k)
            out.u8(static_cast<uint8_t>(since1 >> (8 * k)));
    }
    if (p.kind == ColumnPlan::DateTimeOffset)
        out.u16(static_cast<uint16_t>(static_cast<int16_t>(offset)));
    return true;
}

} // namespace

uint8_t fixedType(const ColumnPlan& p)
{
    if (!p.notNull)
        return 0;
    switch (p.kind) {
    case ColumnPlan::TinyInt:
        return kInt1;
    case ColumnPlan::SmallInt:
        return kInt2;
    case ColumnPlan::Int:
        return kInt4;
    case ColumnPlan::BigInt:
        return kInt8;
    case ColumnPlan::Bit:
        return kBit;
    case ColumnPlan::Real:
        return kFlt4;
    case ColumnPlan::Float:
        return kFlt8;
    case ColumnPlan::Money:
        return kMoney;
    case ColumnPlan::SmallMoney:
        return kMoney4;
    case ColumnPlan::DateTime:
        return kDateTime;
    case ColumnPlan::SmallDateTime:
        return kDateTime4;
    default:
        return 0;
    }
}

void writeTypeInfo(ByteWriter& out, const ColumnPlan& p, bool atLeast72)
{
    if (const uint8_t fixed = fixedType(p)) {
        out.u8(fixed);
        return;
    }
    auto tableName = [&] {
        if (atLeast72)
            out.u8(0); // no parts
        else
            out.u16(0);
    };
    switch (p.kind) {
    case ColumnPlan::TinyInt:
    case ColumnPlan::SmallInt:
    case ColumnPlan::Int:
    case ColumnPlan::BigInt:
        out.u8(kIntN);
        out.u8(p.kind == ColumnPlan::TinyInt    ? 1
               : p.kind == ColumnPlan::SmallInt ? 2
               : p.kind == ColumnPlan::Int      ? 4
                                                : 8);
        break;
    case ColumnPlan::Bit:
        out.u8(kBitN);
        out.u8(1);
        break;
    case ColumnPlan::Real:
    case ColumnPlan::Float:
        out.u8(kFltN);
        out.u8(p.kind == ColumnPlan::Real ? 4 : 8);
        break;
    case ColumnPlan::Decimal:
        out.u8(kDecimalN);
        out.u8(static_cast<uint8_t>(decimalBytes(p.precision)));
        out.u8(static_cast<uint8_t>(p.precision));
        out.u8(static_cast<uint8_t>(p.scale));
        break;
    case ColumnPlan::Money:
    case ColumnPlan::SmallMoney:
        out.u8(kMoneyN);
        out.u8(p.kind == ColumnPlan::Money ? 8 : 4);
        break;
    case ColumnPlan::DateTime:
    case ColumnPlan::SmallDateTime:
        out.u8(kDateTimeN);
        out.u8(p.kind == ColumnPlan::DateTime ? 8 : 4);
        break;
    case ColumnPlan::Date:
        out.u8(kDateN);
        break;
    case ColumnPlan::Time:
    case ColumnPlan::DateTime2:
    case ColumnPlan::DateTimeOffset:
        out.u8(p.kind == ColumnPlan::Time        ? kTimeN
               : p.kind == ColumnPlan::DateTime2 ? kDateTime2N
                                                 : kDateTimeOffsetN);
        out.u8(static_cast<uint8_t>(p.scale));
        break;
    case ColumnPlan::VarChar:
        out.u8(kBigVarChar);
        out.u16(static_cast<uint16_t>(p.length));
        out.bytes(std::string_view(kCollation, 5));
        break;
    case ColumnPlan::NVarChar:
        out.u8(kNVarChar);
        out.u16(static_cast<uint16_t>(p.length * 2));
        out.bytes(std::string_view(kCollation, 5));
        break;
    case ColumnPlan::VarBinary:
        out.u8(kBigVarBinary);
        out.u16(static_cast<uint16_t>(p.length));
        break;
    case ColumnPlan::Text:
    case ColumnPlan::NText:
        out.u8(p.kind == ColumnPlan::Text ? kText : kNText);
        out.u32(0x7FFFFFFF);
        out.bytes(std::string_view(kCollation, 5));
        tableName();
        break;
    case ColumnPlan::Image:
        out.u8(kImage);
        out.u32(0x7FFFFFFF);
        tableName();
        break;
    case ColumnPlan::Guid:
        out.u8(kGuid);
        out.u8(16);
        break;
    }
}

bool writeValue(ByteWriter& out, const ColumnPlan& p, const Value& v)
{
    if (fixedType(p) && !v.isNull()) {
        // The fixed-length forms carry no length: the value's bytes as the nullable form writes them,
        // after its length.
        const size_t at = out.size();
        ColumnPlan nullable = p;
        nullable.notNull = false;
        if (!writeValue(out, nullable, v))
            return false;
        out.data().erase(at, 1);
        return true;
    }
    if (v.isNull()) {
        // A null is a length of 0, or 0xFFFF for the types sent with a two-byte length.
        if (p.kind == ColumnPlan::VarChar || p.kind == ColumnPlan::NVarChar ||
            p.kind == ColumnPlan::VarBinary)
            out.u16(0xFFFF);
        else
            out.u8(0);
        return true;
    }
    switch (p.kind) {
    case ColumnPlan::TinyInt:
    case ColumnPlan::SmallInt:
    case ColumnPlan::Int:
    case ColumnPlan::BigInt:
    case ColumnPlan::Bit:
        return writeInteger(out, p, v);
    case ColumnPlan::Real:
    case ColumnPlan::Float:
        return writeFloat(out, p, v);
    case ColumnPlan::Decimal:
        return writeDecimal(out, p, v);
    case ColumnPlan::Money:
    case ColumnPlan::SmallMoney:
        return writeMoney(out, p, v);
    case ColumnPlan::DateTime:
    case ColumnPlan::SmallDateTime:
    case ColumnPlan::Date:
        return writeDate(out, p, v);
    case ColumnPlan::Time:
    case ColumnPlan::DateTime2:
    case ColumnPlan::DateTimeOffset:
        return writeMoment(out, p, v);
    case ColumnPlan::VarChar:
    case ColumnPlan::NVarChar:
    case ColumnPlan::VarBinary: {
        if (const std::string* text = v.text();
            text && (p.kind == ColumnPlan::VarBinary || (p.kind == ColumnPlan::VarChar && isAscii(*text)))) {
            // The bytes as they are: no copy.
            out.u16(static_cast<uint16_t>(text->size()));
            out.bytes(*text);
            return true;
        }
        const std::string data = wireBytes(p, v);
        out.u16(static_cast<uint16_t>(data.size()));
        out.bytes(data);
        return true;
    }
    case ColumnPlan::Text:
    case ColumnPlan::NText:
    case ColumnPlan::Image: {
        writeLongValue(out, wireBytes(p, v));
        return true;
    }
    case ColumnPlan::Guid: {
        std::string canonical;
        if (!sqlserver::canonicalGuid(v.toString(), canonical))
            return false;
        out.u8(16);
        out.bytes(sqlserver::guidBytes(canonical));
        return true;
    }
    }
    return false;
}

} // namespace tds
