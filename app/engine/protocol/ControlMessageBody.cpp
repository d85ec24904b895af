// Thread: any.
#include "engine/protocol/ControlMessageBody.h"

#include <cstring>

#include "engine/protocol/ByteReader.h"

// Builds request and firmware-block bodies in the caller's buffer and reads the header of a
// received one. Both builders refuse bad arguments before touching the buffer, clear the whole
// body, then lay the header and payload over the zeros. Calls share only constant ids, so they
// need no order.
const kit_id64 tarrowVendorId = { { 'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u' } };
const kit_id64 velocoreVendorId = { { 'V', 'e', 'l', 'o', 'c', 'o', 'r', 'e' } };

namespace
{
    // A null id matches neither vendor.
    bool sameId (const kit_id64* a, const kit_id64& b) noexcept
    {
        return a != nullptr && std::memcmp (a->bytes, b.bytes, sizeof b.bytes) == 0;
    }

    void writeHeader (uint8_t* body, uint16_t code, uint16_t kind) noexcept
    {
        // High byte first whatever the host's order: code 0x0739 goes out as 07 39.
        body[0] = (uint8_t) (code >> 8);
        body[1] = (uint8_t) code;
        body[2] = (uint8_t) (kind >> 8);
        body[3] = (uint8_t) kind;
    }
} // namespace

bool isTarrowVendor (const kit_id64* vendor) noexcept { return sameId (vendor, tarrowVendorId); }

bool isVelocoreVendor (const kit_id64* vendor) noexcept { return sameId (vendor, velocoreVendorId); }

size_t buildControlMessageBody (uint8_t* body, size_t capacity, uint16_t code, uint16_t kind, uint8_t argument,
                                uint8_t value) noexcept
{
    if (body == nullptr || capacity < ControlMessageBody::size)
        return 0;
    std::memset (body, 0, ControlMessageBody::size);
    writeHeader (body, code, kind);
    body[ControlMessageBody::argumentOffset] = argument;
    body[ControlMessageBody::valueOffset] = value;
    return ControlMessageBody::size;
}

bool readControlMessageCode (const uint8_t* body, size_t length, uint16_t& code, uint16_t& kind) noexcept
{
    ByteReader reader (body, length);
    // A three-byte body fails only at the kind, so code is already overwritten when false comes
    // back.
    return reader.u16 (0, code) && reader.u16 (2, kind);
}

double FirmwareImage::progress (size_t blocksSent, size_t count) noexcept
{
    // Also keeps a zero count out of the division below.
    if (count == 0 || blocksSent >= count)
        return 1.0;
    return (double) blocksSent / (double) count;
}

size_t buildFirmwareBlockBody (uint8_t* body, size_t capacity, uint16_t blockNumber, const uint8_t* data,
                               size_t length) noexcept
{
    if (body == nullptr || capacity < ControlMessageBody::size || length > FirmwareImage::blockSize
        || (data == nullptr && length > 0))
        return 0;
    std::memset (body, 0, ControlMessageBody::size);
    writeHeader (body, VendorCode::firmwareBlock, blockNumber);
    // An empty block may come with null data, which memcpy must not be given even for zero bytes.
    if (length > 0)
        std::memcpy (body + ControlMessageBody::headerSize, data, length);
    // With 100 data bytes this is still 1028: 4 of header, 100 of data, 924 zeros.
    return ControlMessageBody::size;
}
