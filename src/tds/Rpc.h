// Remote procedure calls: a procedure by name or by number (sp_executesql, sp_prepare, ...) with its
// parameters, each with the TYPE_INFO the client gave and its value, decoded into the instance's
// values and the SQL Server type a DECLARE would give it.
#pragma once

#include "sqlserver/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tds {

enum ProcId : uint16_t
{
    kSpCursor = 1,
    kSpExecuteSql = 10,
    kSpPrepare = 11,
    kSpExecute = 12,
    kSpPrepExec = 13,
    kSpPrepExecRpc = 14,
    kSpUnprepare = 15,
};

struct RpcParam
{
    std::string name; // with "@", or empty for a positional parameter
    bool output = false;
    bool useDefault = false; // the client asks for the procedure's default (its value is null)
    std::string sqlType;     // "int", "nvarchar(4000)", "datetime", "decimal(18,2)", "varbinary(max)"
    sqlserver::Value value;
};

struct RpcCall
{
    uint16_t procId = 0; // 0 when called by name
    std::string procName;
    uint16_t options = 0;
    std::vector<RpcParam> params;
};

// Parses the RPCs of a request (after its ALL_HEADERS); false with a reason on anything malformed or a
// type this server does not take. tds72 tells the batch separator and header widths.
bool parseRpcRequest(std::string_view payload, bool tds72, std::vector<RpcCall>& calls, std::string& error);

// The SQL Server type and value of one TYPE_INFO and value at r; used for RPC parameters.
class ByteReader;
bool readTypedValue(ByteReader& r, std::string& sqlType, sqlserver::Value& value, std::string& error);

// Skips ALL_HEADERS at the start of a request of TDS 7.2 and later; false when its length is wrong.
// Gives the transaction descriptor if the headers carry one.
bool skipAllHeaders(std::string_view& payload, uint64_t* transaction = nullptr);

} // namespace tds
