// Thread: test main thread only.
#include <vector>

#include <gtest/gtest.h>

#include "ctlmon/ctlmon_velocore.h"
#include "engine/protocol/ControlMessageBody.h"
#include "engine/protocol/VelocoreRequests.h"

// Pins the byte layouts of three kinds of outgoing body: control messages, firmware blocks and
// Velocore queries. The builders write into a buffer the caller owns and return the length
// written, or 0 when they refuse. Control messages and firmware blocks share a 1028-byte form that
// opens with a two-byte code and a two-byte kind, high byte first. Several tests fill the buffer
// with 0xEE beforehand, so that a byte the builder cleared can be told from one it never touched.
TEST (ControlMessageBody, SetParameterBytesAsOnTheWire)
{
    uint8_t body[1448];
    std::fill (std::begin (body), std::end (body), 0xEE);
    ASSERT_EQ (buildControlMessageBody (body, VendorCode::setParameter, 2, 4, 128), 1028u);
    const uint8_t head[] = { 0x00, 0x0B, 0x00, 0x02, 0x00, 0x04, 0x00, 0x80 };
    EXPECT_TRUE (std::equal (std::begin (head), std::end (head), body));
    // The body has a fixed size, so everything after the two arguments in bytes 4 to 7 must be
    // zeroed; stale buffer content would otherwise go out with the message.
    for (size_t i = 8; i < 1028; ++i)
        ASSERT_EQ (body[i], 0) << i;
    EXPECT_EQ (body[1028], 0xEE) << "nothing written past the body";
}

TEST (ControlMessageBody, ReadsBackItsCodeAndKind)
{
    uint8_t body[1028];
    buildControlMessageBody (body, sizeof body, 0x1234, 0xABCD, 0, 0);
    uint16_t code = 0, kind = 0;
    ASSERT_TRUE (readControlMessageCode (body, sizeof body, code, kind));
    EXPECT_EQ (code, 0x1234);
    EXPECT_EQ (kind, 0xABCD);
    // Code and kind take four bytes together, so three are too few and the reader reports failure.
    EXPECT_FALSE (readControlMessageCode (body, 3, code, kind));
}

TEST (ControlMessageBody, RefusesASmallBuffer)
{
    // One byte short of the 1028 a body needs. The refusal has to come before the first write,
    // which the untouched 0xEE shows.
    std::vector<uint8_t> small (1027, 0xEE);
    EXPECT_EQ (buildControlMessageBody (small.data(), small.size(), 7, 2, 0, 0), 0u);
    EXPECT_EQ (small[0], 0xEE);
    EXPECT_EQ (buildFirmwareBlockBody (small.data(), small.size(), 0, nullptr, 0), 0u);
}

TEST (ControlMessageBody, VendorIds)
{
    EXPECT_TRUE (isTarrowVendor (&tarrowVendorId));
    EXPECT_FALSE (isTarrowVendor (&velocoreVendorId));
    EXPECT_TRUE (isVelocoreVendor (&velocoreVendorId));
    EXPECT_FALSE (isVelocoreVendor (nullptr));
    // Ids are matched byte for byte, so a spelling in another case is another vendor.
    const kit_id64 lowerCase = { { 'v', 'e', 'l', 'o', 'c', 'o', 'r', 'e' } };
    EXPECT_FALSE (isVelocoreVendor (&lowerCase));
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (tarrowVendorId.bytes), 8), "TarrowAu");
}

//==============================================================================
// An image's blocks as the upload sends them: count, progress and padding.
TEST (FirmwareImage, BlocksPaddingAndProgress)
{
    struct Case
    {
        size_t size;
        size_t blocks;
        std::vector<double> progress;
    };
    // The block count rounds up: 2049 bytes are 1024 + 1024 + 1, so three blocks. Progress is
    // blocks sent over all blocks, counted from 1, so after the second of three it is 2/3.
    const Case cases[] = {
        { 0, 0, {} },
        { 500, 1, { 1.0 } },
        { 1024, 1, { 1.0 } },
        { 2048, 2, { 0.5, 1.0 } },
        { 2049, 3, { 1.0 / 3.0, 2.0 / 3.0, 1.0 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (FirmwareImage::blockCount (c.size), c.blocks) << c.size;
        for (size_t n = 1; n <= c.blocks; ++n)
            EXPECT_DOUBLE_EQ (FirmwareImage::progress (n, c.blocks), c.progress[n - 1]);
    }
    // An empty image has no blocks; it counts as complete instead of dividing zero by zero.
    EXPECT_DOUBLE_EQ (FirmwareImage::progress (0, 0), 1.0);
    // The block number travels in the 16-bit kind, so 65535 is the last one and 65536 blocks of
    // 1024 bytes are the limit. One byte more would need block number 65536.
    EXPECT_TRUE (FirmwareImage::fits (65536u * 1024u));
    EXPECT_FALSE (FirmwareImage::fits (65536u * 1024u + 1));
}

TEST (FirmwareImage, ShortLastBlockIsPaddedWithZeros)
{
    std::vector<uint8_t> image (2049);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t) (i * 7 + 1);
    // The pattern gives the lone last byte the value 1 (2048 * 7 + 1 = 14337, low byte 1), so it
    // can't be mistaken for the zero padding behind it.
    uint8_t body[1448];
    std::fill (std::begin (body), std::end (body), 0xEE);
    ASSERT_EQ (buildFirmwareBlockBody (body, 2, image.data() + 2048, 1), 1028u);
    EXPECT_EQ (body[0], 0x00);
    EXPECT_EQ (body[1], 14);
    EXPECT_EQ (body[2], 0x00);
    EXPECT_EQ (body[3], 2) << "kind is the block number";
    EXPECT_EQ (body[4], image[2048]);
    for (size_t i = 5; i < 1028; ++i)
        ASSERT_EQ (body[i], 0) << i;

    // A full block fills bytes 4 to 1027 and leaves no room for padding. The buffer still holds
    // the previous block, so the data must overwrite its zeros.
    ASSERT_EQ (buildFirmwareBlockBody (body, 1, image.data() + 1024, 1024), 1028u);
    EXPECT_EQ (body[3], 1);
    EXPECT_TRUE (std::equal (image.begin() + 1024, image.begin() + 2048, body + 4));
    EXPECT_EQ (buildFirmwareBlockBody (body, 0, image.data(), 1025), 0u) << "a block holds 1024 bytes";
}

TEST (FirmwareImage, BlockNumbersUseTheWholeKind)
{
    uint8_t body[1028];
    const uint8_t byte = 1;
    buildFirmwareBlockBody (body, 0x1234, &byte, 1);
    EXPECT_EQ (body[2], 0x12);
    EXPECT_EQ (body[3], 0x34);
}

//==============================================================================
TEST (VelocoreRequests, EachQueryHasItsTypeAndAClearedBody)
{
    struct Case
    {
        uint16_t type;
    };
    for (const auto& c :
         { Case { 19 }, Case { 33 }, Case { 99 }, Case { 129 }, Case { 131 }, Case { 133 }, Case { 4104 } })
    {
        uint8_t body[1448];
        std::fill (std::begin (body), std::end (body), 0xEE);
        const size_t length = buildVelocoreRequest (body, sizeof body, c.type);
        ASSERT_GE (length, 8u) << c.type;
        EXPECT_EQ (body[0], 0x07);
        EXPECT_EQ (body[1], 0x39);
        EXPECT_EQ (body[2], (uint8_t) (c.type >> 8));
        EXPECT_EQ (body[3], (uint8_t) c.type);
        // This runs to the end of the buffer and not just to the returned length: the query
        // builder clears all it is given, while the control message builder leaves what lies past
        // its body alone.
        for (size_t i = 4; i < sizeof body; ++i)
            ASSERT_EQ (body[i], 0) << c.type << " byte " << i;
    }
    uint8_t body[16];
    EXPECT_EQ (buildVelocoreRequest (body, sizeof body, 17), 0u) << "a reply type is no query";
}
