/*
 * Checks how the bytes of a TXT record are decoded into db_ctlmon_txt_info, and how the cursor
 * steps through entries one at a time. Most tests build the bytes from readable entries through
 * parse, which expects success even for bad values: a rejected value shows as a missing presence
 * bit, not as an error. A table of single-entry records covers the values, and the remaining tests
 * cover record structure, such as empty, repeated, overrunning and valueless entries.
 */
#include "discovery/txt_record.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Builds TXT bytes from entries: each a length byte and the entry's text.
std::vector<uint8_t> txt(const std::vector<std::string>& entries)
{
    std::vector<uint8_t> bytes;
    for (const auto& entry : entries)
    {
        // "process=1" becomes the byte 9 followed by its nine characters. One byte holds the
        // length, so an entry may have at most 255.
        bytes.push_back((uint8_t)entry.size());
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
}

// The struct is not initialised here, so tests that expect 0 in a field without an entry also
// check that the parser clears it.
db_ctlmon_txt_info parse(const std::vector<std::string>& entries)
{
    const auto bytes = txt(entries);
    db_ctlmon_txt_info info;
    EXPECT_EQ(parse_ctlmon_txt_record(&info, bytes.data(), (uint16_t)bytes.size()), KIT_SUCCESS);
    return info;
}

kit_id64 id(const char* text)
{
    kit_id64 value{};
    EXPECT_TRUE(kit_id64_from_string(&value, text));
    return value;
}
} // namespace

TEST(TxtRecord, FullRecordOfADevice)
{
    const auto info = parse({"cmcp_vers=1.2.3", "cmcp_min=1.0", "id=0011223344556677", "process=3", "vid=TarrowAu",
                             "vba=4.1.0.2", "mf=_546172726f774175", "model=Tandi8", "server_vers=4", "channels=8"});
    // Ten entries, ten bits: 0x3FF is the ten lowest bits set.
    EXPECT_EQ(info.presence, 0x3FFu);
    EXPECT_EQ(info.cmcp_version.major, 1);
    EXPECT_EQ(info.cmcp_version.minor, 2);
    EXPECT_EQ(info.cmcp_version.bugfix, 3);
    EXPECT_EQ(info.cmcp_min_version.major, 1);
    // "1.0" has no third part, which then reads as 0.
    EXPECT_EQ(info.cmcp_min_version.bugfix, 0);
    const uint8_t device_id[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    EXPECT_EQ(std::memcmp(info.device_id.bytes, device_id, 8), 0);
    EXPECT_EQ(info.process, 3);
    const kit_id64 maker = id("TarrowAu");
    EXPECT_TRUE(kit_id64_equal(&info.vendor_id, &maker));
    EXPECT_EQ(info.vba[0], 4);
    EXPECT_EQ(info.vba[3], 2);
    // The two entries write the same eight bytes differently, mf as hexadecimal after an
    // underscore and vid as plain text.
    EXPECT_TRUE(kit_id64_equal(&info.manufacturer_id, &info.vendor_id));
    const kit_id64 model = id("Tandi8");
    EXPECT_TRUE(kit_id64_equal(&info.model_id, &model));
    EXPECT_EQ(info.server_version.major, 4);
    EXPECT_EQ(info.channels, 8u);
}

// One entry per case: what each value decodes to, and whether its bit is set.
struct ValueCase
{
    const char* entry;
    uint32_t bit;
    bool decoded;
    uint32_t field; // the decoded number, read by the case's key
};

static uint32_t field_of(const db_ctlmon_txt_info& info, uint32_t bit)
{
    switch (bit)
    {
    case DB_TXT_CMCP_VERS:
        return info.cmcp_version.major << 24 | info.cmcp_version.minor << 16 | info.cmcp_version.bugfix;
    case DB_TXT_PROCESS:
        return info.process;
    case DB_TXT_VBA:
        return (uint32_t)info.vba[0] << 24 | info.vba[1] << 16 | info.vba[2] << 8 | info.vba[3];
    case DB_TXT_CHANNELS:
        return info.channels;
    case DB_TXT_MODEL: {
        // The sum is 0 only when each byte of the id is 0, which is enough to tell an empty model
        // from a stored one.
        uint32_t sum = 0;
        for (uint8_t b : info.model_id.bytes)
            sum += b;
        return sum;
    }
    default:
        return 0;
    }
}

class TxtValue : public ::testing::TestWithParam<ValueCase>
{};

// Checks the bit and the field separately: a rejected value must leave the field at 0, and an
// accepted empty value gives 0 with the bit set.
TEST_P(TxtValue, DecodesOrRejects)
{
    const ValueCase& c = GetParam();
    const auto info = parse({c.entry});
    EXPECT_EQ((info.presence & c.bit) != 0, c.decoded) << c.entry;
    EXPECT_EQ(field_of(info, c.bit), c.field) << c.entry;
}

// The keys differ in strictness. A vba part of 300 rejects the entry, while a version part of 300
// keeps its low byte, 300 - 256 = 44. A version may have fewer parts, but vba=1.2.3 is refused.
// 1ffffffff needs 33 bits and does not fit channels, and NineChars is one character too long for
// an eight-byte id.
INSTANTIATE_TEST_SUITE_P(
    Values, TxtValue,
    ::testing::Values(ValueCase{"process=70000", DB_TXT_PROCESS, false, 0}, // out of range: rejected, nothing stored
                      ValueCase{"process=65535", DB_TXT_PROCESS, true, 65535},
                      ValueCase{"process=", DB_TXT_PROCESS, true, 0}, ValueCase{"process=-1", DB_TXT_PROCESS, false, 0},
                      ValueCase{"channels=10", DB_TXT_CHANNELS, true, 16}, // hexadecimal
                      ValueCase{"channels=0x8", DB_TXT_CHANNELS, true, 8},
                      ValueCase{"channels=1ffffffff", DB_TXT_CHANNELS, false, 0},
                      ValueCase{"vba=1.2.3", DB_TXT_VBA, false, 0}, ValueCase{"vba=1.2.300.4", DB_TXT_VBA, false, 0},
                      ValueCase{"vba=1.2.3.4", DB_TXT_VBA, true, 0x01020304},
                      ValueCase{"cmcp_vers=4", DB_TXT_CMCP_VERS, true, 4u << 24},
                      ValueCase{"cmcp_vers=x1.0", DB_TXT_CMCP_VERS, false, 0},
                      ValueCase{"cmcp_vers=300.1.1", DB_TXT_CMCP_VERS, true, 44u << 24 | 1u << 16 | 1},
                      ValueCase{"cmcp_vers=", DB_TXT_CMCP_VERS, true, 0}, ValueCase{"model=", DB_TXT_MODEL, true, 0},
                      ValueCase{"model=NineChars", DB_TXT_MODEL, false, 0},
                      ValueCase{"Model=Tandi", DB_TXT_MODEL, false, 0} // keys compare with their case
                      ));

// The empty entry is a lone zero length byte. It ends decoding, so the well-formed channels entry
// behind it is not read.
TEST(TxtRecord, EmptyEntryEndsDecoding)
{
    const auto info = parse({"process=1", "", "channels=4"});
    EXPECT_EQ(info.presence, (uint32_t)DB_TXT_PROCESS);
    EXPECT_EQ(info.channels, 0u);
}

TEST(TxtRecord, LaterDuplicateWins)
{
    const auto info = parse({"process=1", "process=2"});
    EXPECT_EQ(info.process, 2);
}

TEST(TxtRecord, EntryRunningPastTheEndStopsTheWalk)
{
    auto bytes = txt({"process=1", "channels=4"});
    // The record shrinks from 21 bytes to 19: the second entry still claims 10 bytes, but only 8
    // follow its length byte.
    bytes.resize(bytes.size() - 2); // the last entry's length now overruns
    db_txt_cursor cursor;
    txt_record_begin(&cursor, bytes.data(), (uint16_t)bytes.size());
    // A step returns the entry's length, here the nine characters of "process=1". Key and value
    // then read as zero-terminated strings, though the record holds no terminators.
    EXPECT_EQ(txt_record_next(&cursor), 9);
    EXPECT_STREQ(cursor.key, "process");
    uint16_t length = 0;
    EXPECT_STREQ(txt_record_value(&cursor, &length), "1");
    EXPECT_EQ(length, 1);
    EXPECT_EQ(txt_record_next(&cursor), DB_TXT_OVERRUN);

    db_ctlmon_txt_info info;
    // The parser treats the overrun as the end of the record: it succeeds and keeps what came
    // before.
    ASSERT_EQ(parse_ctlmon_txt_record(&info, bytes.data(), (uint16_t)bytes.size()), KIT_SUCCESS);
    EXPECT_EQ(info.presence, (uint32_t)DB_TXT_PROCESS);
}

TEST(TxtRecord, BareKeyHasNoValueAndMissingArgumentsAreErrors)
{
    const auto bytes = txt({"safe"});
    db_txt_cursor cursor;
    txt_record_begin(&cursor, bytes.data(), (uint16_t)bytes.size());
    // Without an equals sign the whole entry is the key. The value is null, unlike the empty value
    // of "process=", and the length argument may be null.
    EXPECT_EQ(txt_record_next(&cursor), 4);
    EXPECT_EQ(txt_record_value(&cursor, nullptr), nullptr);

    db_ctlmon_txt_info info;
    EXPECT_EQ(parse_ctlmon_txt_record(nullptr, bytes.data(), 1), KIT_INVALIDPARAMETER);
    EXPECT_EQ(parse_ctlmon_txt_record(&info, nullptr, 1), KIT_INVALIDPARAMETER);
}

// Entries are bytes: a zero byte inside a key or a value makes the entry
// one the system does not know, not a shorter one it does.
TEST(TxtRecord, ZeroByteInsideAKeyOrValueIsNotDecoded)
{
    // Built by count, because a string made from the literal "\0" would be empty.
    const std::string zero(1, '\0');
    // Cut at the zero byte, the first three would pass for the known key id, process 1 and
    // channels 8. The vba entry behind them shows that the walk goes on past entries it does not
    // decode.
    const auto info =
        parse({"id" + zero + "x=0011223344556677", "process=1" + zero + "2", "channels=8" + zero, "vba=1.2.3.4"});
    EXPECT_EQ(info.presence, (uint32_t)DB_TXT_VBA);
    EXPECT_EQ(info.process, 0);
    EXPECT_EQ(info.channels, 0u);
}
