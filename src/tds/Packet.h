// TDS packets: an 8-byte header (type, status, big-endian length, SPID, packet number, window) and up
// to the negotiated packet size of payload. A message is one or more packets, the last with status
// EOM. Reading checks every length before it trusts it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tds {

class Stream;

enum PacketType : uint8_t
{
    kSqlBatch = 1,
    kPreTds7Login = 2,
    kRpc = 3,
    kTabularResult = 4,
    kAttention = 6,
    kBulkLoad = 7,
    kFedAuthToken = 8,
    kTransactionManager = 14,
    kLogin7 = 16,
    kSspi = 17,
    kPrelogin = 18,
};

constexpr uint8_t kStatusEom = 0x01;
constexpr uint8_t kStatusIgnore = 0x02;
constexpr uint8_t kStatusResetConnection = 0x08;
constexpr uint8_t kStatusResetConnectionSkipTran = 0x10;

constexpr size_t kHeaderSize = 8;
constexpr size_t kDefaultPacketSize = 4096;
constexpr size_t kMinPacketSize = 512;
constexpr size_t kMaxPacketSize = 32767;

struct Message
{
    uint8_t type = 0;
    uint8_t status = 0; // of the first packet (reset-connection flags are there)
    std::string payload;
};

enum class ReadResult
{
    Ok,
    Closed,   // the peer closed, or the stream failed
    TooLarge, // the message passed the limit
    Invalid,  // a header no client sends: a length below 8 or beyond the largest packet, a mixed type
};

// Reads one whole message: packets until EOM. A packet with the ignore bit set drops what the message
// had so far (the client cancelled it while sending).
ReadResult readMessage(Stream& stream, Message& out, size_t maxMessage);

// The packets of a message of payload, each at most packetSize bytes with its header.
std::string packetize(uint8_t type, std::string_view payload, size_t packetSize, uint16_t spid);
// Part of a message: packets numbered on from number (which is advanced); the last one carries EOM only
// when last is true. A part that is not the last must fill its packets (a multiple of packetSize - 8).
std::string packetize(uint8_t type, std::string_view payload, size_t packetSize, uint16_t spid,
                      uint8_t& number, bool last);

} // namespace tds
