// Thread: any (pure builders over the caller's buffer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/id64.h"

/** The maker's vendor-specific control body: big-endian code at 0, kind at 2,
    1024 payload bytes from 4; always sent whole (1028 bytes). A request's
    payload is zero except the argument at 5 (a parameter id) and the value at
    7; a firmware block's kind is its block number and its payload the image.
*/
namespace VendorCode
{
    enum : uint16_t
    {
        description = 7,
        fullState = 8,
        fullStateUnsolicited = 9, // decoded like fullState, never answers a request
        setParameter = 11,
        saveOrReset = 12, // value 1 save, 2 reset to defaults
        firmwareStart = 13,
        firmwareBlock = 14,
        firmwareEnd = 15,
        factoryRevert = 16,
        temperatures = 19,
    };
}

namespace ControlMessageBody
{
    constexpr size_t size = 1028;
    constexpr size_t headerSize = 4;
    constexpr size_t payloadSize = 1024;
    constexpr size_t argumentOffset = 5;
    constexpr size_t valueOffset = 7;
    /** The kind of every request but a firmware block; in a reply, "accepted". */
    constexpr uint16_t requestKind = 2;
    /** The code word of a Velocore body, in the place of the vendor code. */
    constexpr uint16_t velocoreCode = 0x0739;

    /** The save/reset values of code 12. */
    constexpr uint8_t saveSettings = 1;
    constexpr uint8_t resetSettings = 2;
    /** The value of the firmware-start request. */
    constexpr uint8_t firmwareStartValue = 2;
}

/** The maker's vendor id, "TarrowAu", and Velocore's, "Velocore". */
extern const kit_id64 tarrowVendorId;
extern const kit_id64 velocoreVendorId;
bool isTarrowVendor (const kit_id64* vendor) noexcept;
bool isVelocoreVendor (const kit_id64* vendor) noexcept;

/** Writes a request body (all 1028 bytes: code, kind, argument at 5, value at 7,
    the rest zero). Returns the length written, or 0 (nothing written) when
    capacity is below 1028.
*/
size_t buildControlMessageBody (uint8_t* body, size_t capacity, uint16_t code, uint16_t kind, uint8_t argument,
                                uint8_t value) noexcept;

template <size_t capacity>
size_t buildControlMessageBody (uint8_t (&body)[capacity], uint16_t code, uint16_t kind, uint8_t argument,
                                uint8_t value) noexcept
{
    static_assert (capacity >= ControlMessageBody::size, "a control body is 1028 bytes");
    return buildControlMessageBody (body, capacity, code, kind, argument, value);
}

/** The code and kind of a body (host order); false when it is shorter than 4 bytes. */
bool readControlMessageCode (const uint8_t* body, size_t length, uint16_t& code, uint16_t& kind) noexcept;

//==============================================================================
/** Firmware images go out as 1024-byte blocks numbered from 0; a short last
    block is padded with zero bytes. The block number is the 16-bit kind, so an
    image may hold at most 65536 blocks (64 MiB): a larger one cannot be
    numbered and is refused before anything is sent.
*/
namespace FirmwareImage
{
    constexpr size_t blockSize = ControlMessageBody::payloadSize;
    constexpr size_t maxBlocks = 65536;
    constexpr size_t maxSize = maxBlocks * blockSize;

    /** Blocks sent for an image of `imageSize` bytes: whole blocks, plus one for a rest. */
    constexpr size_t blockCount (size_t imageSize) noexcept { return (imageSize + blockSize - 1) / blockSize; }

    constexpr bool fits (size_t imageSize) noexcept { return imageSize <= maxSize; }

    /** Progress (0 to 1) after `blocksSent` of `count` blocks; 1 for an empty image. */
    double progress (size_t blocksSent, size_t count) noexcept;
}

/** Writes the body of firmware block `blockNumber`: code 14, kind = the block
    number, then `length` bytes of data (at most 1024) and zero padding up to
    1028 bytes. Returns the length written, or 0 when capacity is below 1028 or
    length above 1024.
*/
size_t buildFirmwareBlockBody (uint8_t* body, size_t capacity, uint16_t blockNumber, const uint8_t* data,
                               size_t length) noexcept;

template <size_t capacity>
size_t buildFirmwareBlockBody (uint8_t (&body)[capacity], uint16_t blockNumber, const uint8_t* data,
                               size_t length) noexcept
{
    static_assert (capacity >= ControlMessageBody::size, "a control body is 1028 bytes");
    return buildFirmwareBlockBody (body, capacity, blockNumber, data, length);
}
