/*
 * Reads and builds the bodies of two message formats and the metering packet, with multi-byte
 * fields high byte first. Vendor bodies have one fixed size; Velocore bodies open with a marker, a
 * type and a 32-bit value and differ in length. The readers reject a body too short for its
 * header, and the writers ignore offsets outside the body, so a caller sizes the body first.
 */
#include "sim/devices/VendorWire.h"

#include <algorithm>
#include <cmath>

namespace sim::devices
{

const sim::ctlmon::Id& makerVendorId()
{
    static const sim::ctlmon::Id id { 'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u' };
    return id;
}

const sim::ctlmon::Id& velocoreVendorId()
{
    static const sim::ctlmon::Id id { 'V', 'e', 'l', 'o', 'c', 'o', 'r', 'e' };
    return id;
}

namespace vendor
{
bool read (const Bytes& body, Body& out, Bytes& padded)
{
    if (body.size() < 4)
        return false;
    // Short requests read as if filled with zeros, and longer ones are cut to bodySize.
    // out.payload points into padded, so the caller must keep padded alive and unchanged while it
    // uses the payload.
    padded.assign (bodySize, 0);
    std::copy_n (body.begin(), std::min (body.size(), bodySize), padded.begin());
    out.code = (uint16_t) ((padded[0] << 8) | padded[1]);
    out.kind = (uint16_t) ((padded[2] << 8) | padded[3]);
    out.payload = padded.data() + 4;
    out.argument = padded[5];
    out.value = padded[7];
    return true;
}

Bytes reply (uint16_t code, uint16_t kind)
{
    Bytes body (bodySize, 0);
    body[0] = (uint8_t) (code >> 8);
    body[1] = (uint8_t) code;
    body[2] = (uint8_t) (kind >> 8);
    body[3] = (uint8_t) kind;
    return body;
}

void put (Bytes& body, size_t offset, uint8_t value)
{
    if (offset < body.size())
        body[offset] = value;
}
}

namespace velocore
{
uint16_t replyTo (uint16_t requestType)
{
    switch (requestType)
    {
        case interfaceQuery:
            return interfaceStatus;
        case clockingQuery:
            return clockingStatus;
        case identifyRequest:
            return identifyReply;
        case sampleRateQuery:
            return sampleRate;
        case encodingQuery:
            return encoding;
        case pullUpQuery:
            return pullUp;
        case lockQuery:
            return lockStatus;
        default:
            return 0;
    }
}

bool read (const Bytes& body, Header& out)
{
    if (body.size() < 8 || body[0] != (marker >> 8) || body[1] != (marker & 0xFF))
        return false;
    out.type = (uint16_t) ((body[2] << 8) | body[3]);
    // Without the casts the bytes would be shifted as int, where a top byte of 128 or more does
    // not fit.
    out.value = ((uint32_t) body[4] << 24) | ((uint32_t) body[5] << 16) | ((uint32_t) body[6] << 8) | body[7];
    return true;
}

void putU16 (Bytes& body, size_t offset, uint16_t value)
{
    if (offset + 2 > body.size())
        return;
    body[offset] = (uint8_t) (value >> 8);
    body[offset + 1] = (uint8_t) value;
}

void putU32 (Bytes& body, size_t offset, uint32_t value)
{
    putU16 (body, offset, (uint16_t) (value >> 16));
    putU16 (body, offset + 2, (uint16_t) value);
}

Bytes body (uint16_t type, uint32_t value, size_t size)
{
    // At least eight bytes, so the header writes below fit whatever size is asked for.
    Bytes out (std::max<size_t> (size, 8), 0);
    putU16 (out, 0, marker);
    putU16 (out, 2, type);
    putU32 (out, 4, value);
    return out;
}
}

namespace metering
{
Bytes body (const std::vector<uint8_t>& levels)
{
    // The count is sent in one byte, so levels past 255 are dropped.
    const size_t count = std::min<size_t> (levels.size(), 255);
    Bytes out (3 + count, 0);
    out[0] = 1;
    out[1] = (uint8_t) count;
    out[2] = 0;
    std::copy_n (levels.begin(), count, out.begin() + 3);
    return out;
}

// Half-decibel steps: 0 dB and above give 0, -20 dB gives 41 and -126 dB gives 253.
uint8_t levelByte (double decibels)
{
    if (! (decibels < 0.0))
        return decibels >= 0.0 ? 0 : noSignal; // NaN: nothing to show
    if (decibels < -126.0)
        return noSignal;
    return (uint8_t) std::lround (1.0 - 2.0 * decibels);
}
}

} // namespace sim::devices
