// The data type bytes of TDS (TYPE_INFO), as the parameters of a request and the columns of a result
// carry them.
#pragma once

#include <cstdint>

namespace tds {

enum TypeByte : uint8_t
{
    // Fixed length
    kNull = 0x1F,
    kInt1 = 0x30,
    kBit = 0x32,
    kInt2 = 0x34,
    kInt4 = 0x38,
    kDateTime4 = 0x3A,
    kFlt4 = 0x3B,
    kMoney = 0x3C,
    kDateTime = 0x3D,
    kFlt8 = 0x3E,
    kMoney4 = 0x7A,
    kInt8 = 0x7F,
    // Variable length, with a one-byte length
    kGuid = 0x24,
    kIntN = 0x26,
    kDecimal = 0x37, // the legacy forms of decimal and numeric
    kNumeric = 0x3F,
    kBitN = 0x68,
    kDecimalN = 0x6A,
    kNumericN = 0x6C,
    kFltN = 0x6D,
    kMoneyN = 0x6E,
    kDateTimeN = 0x6F,
    kDateN = 0x28,
    kTimeN = 0x29,
    kDateTime2N = 0x2A,
    kDateTimeOffsetN = 0x2B,
    // Variable length, with a two-byte length (0xFFFF: sent in parts)
    kBigVarBinary = 0xA5,
    kBigVarChar = 0xA7,
    kBigBinary = 0xAD,
    kBigChar = 0xAF,
    kNVarChar = 0xE7,
    kNChar = 0xEF,
    // Long values, with a four-byte length
    kImage = 0x22,
    kText = 0x23,
    kNText = 0x63,
};

} // namespace tds
