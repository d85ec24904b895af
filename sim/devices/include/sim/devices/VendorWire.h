// The maker's vendor-specific control messages and Velocore's status messages
// as the simulated devices read and write them. Written on their own from the
// protocol tables, not shared with the engine, so that a layout mistake on one
// side shows up in the tests instead of cancelling out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/ctlmon/LocalProtocol.h"

namespace sim::devices
{

using Bytes = std::vector<uint8_t>;

// Vendor ids as they travel in the CtlMon message header.
const sim::ctlmon::Id& makerVendorId();
const sim::ctlmon::Id& velocoreVendorId();

namespace vendor
{
constexpr size_t bodySize = 1028;  // code, kind and a 1024-byte payload
constexpr size_t blockSize = 1024; // a firmware block's payload
constexpr uint16_t accepted = 2;   // the kind of every request and of an accepting reply
constexpr uint16_t refused = 1;    // the kind of a reply that refuses a request

constexpr uint16_t description = 7, fullState = 8, stateReport = 9, setParameter = 11, saveOrReset = 12;
constexpr uint16_t updateStart = 13, updateBlock = 14, updateEnd = 15, factoryRevert = 16, temperatures = 19;

constexpr uint8_t save = 1, reset = 2; // the value of a save-or-reset request
constexpr uint8_t blockAccepted = 2, blockRejected = 3;

// A request or reply body: big-endian code and kind, then the payload.
struct Body
{
    uint16_t code = 0;
    uint16_t kind = 0;
    const uint8_t* payload = nullptr; // 1024 bytes, zero past what arrived
    uint8_t argument = 0;             // byte 5 of the body
    uint8_t value = 0;                // byte 7 of the body
};

// None for a body shorter than its code and kind.
bool read (const Bytes& body, Body& out, Bytes& padded);
// A whole reply body: code, kind, and the payload bytes given from offset 4 on.
Bytes reply (uint16_t code, uint16_t kind);
void put (Bytes& body, size_t offset, uint8_t value);
}

namespace velocore
{
constexpr uint16_t marker = 0x0739;

constexpr uint16_t interfaceQuery = 0x13, interfaceStatus = 0x11;
constexpr uint16_t clockingQuery = 0x21, clockingStatus = 0x20;
constexpr uint16_t identifyRequest = 0x63, identifyReply = 0x62;
constexpr uint16_t sampleRateQuery = 0x81, sampleRate = 0x80;
constexpr uint16_t encodingQuery = 0x83, encoding = 0x82;
constexpr uint16_t pullUpQuery = 0x85, pullUp = 0x84;
constexpr uint16_t lockQuery = 0x1008, lockStatus = 0x1009;

// The reply type of a request type; 0 for a type the devices do not answer.
uint16_t replyTo (uint16_t requestType);

struct Header
{
    uint16_t type = 0;
    uint32_t value = 0;
};
// False when the body is shorter than the header or lacks the marker.
bool read (const Bytes& body, Header& out);
// A body of `size` bytes (at least the 8 of the header), zero past the header.
Bytes body (uint16_t type, uint32_t value, size_t size);
void putU16 (Bytes& body, size_t offset, uint16_t value);
void putU32 (Bytes& body, size_t offset, uint32_t value);
}

namespace metering
{
// Format 1: one level byte per channel in the first array, none in the second.
Bytes body (const std::vector<uint8_t>& levels);
// 0 dB is byte 0; -0.5 dB steps down to -126 dB at 253; 254 is no signal.
uint8_t levelByte (double decibels);
constexpr uint8_t noSignal = 254;
}

} // namespace sim::devices
