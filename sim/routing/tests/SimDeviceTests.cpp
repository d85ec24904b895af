// The simulated device's answers, read with the simulator's own codec.
#include <gtest/gtest.h>

#include "sim/routing/SimDevice.h"
#include "sim/routing/VrcpWire.h"

using namespace sim::routing;

namespace
{
// Builds a request of ten header bytes, with sequence number and opcode high byte first and a zero
// status, followed by the body. The total length goes into byte 3 alone, so a request has to stay
// below 256 bytes.
std::vector<uint8_t> request (uint16_t op, std::vector<uint8_t> body = {}, uint16_t seq = 0x1234)
{
    const uint8_t header[] = { 0x28,         0x0D, 0, 0, (uint8_t) (seq >> 8), (uint8_t) seq, (uint8_t) (op >> 8),
                               (uint8_t) op, 0,    0 };
    std::vector<uint8_t> r (sizeof (header) + body.size());
    std::copy (std::begin (header), std::end (header), r.begin());
    std::copy (body.begin(), body.end(), r.begin() + sizeof (header));
    r[3] = (uint8_t) r.size();
    return r;
}

// A header that does not parse fails the test but still yields a default Header, so the caller's
// remaining checks run.
Header answerHeader (const std::vector<uint8_t>& answer)
{
    const auto header = parseHeader (answer.data(), answer.size());
    EXPECT_TRUE (header.has_value());
    return header.value_or (Header {});
}
}

TEST (SimDevice, AnswersEchoTheRequestWithANonZeroStatus)
{
    auto device = DeviceModel::withChannels ("sim-a");
    // The bare 0x7777 at the end has to be answered like the named opcodes, with its own number
    // echoed and a non-zero status.
    for (uint16_t op : { opcode::ping,
                         opcode::capabilities,
                         opcode::propertyAvailability,
                         opcode::deviceName,
                         opcode::identityNames,
                         opcode::txLevels,
                         (uint16_t) 0x7777 })
    {
        const auto r = request (op);
        const auto answer = answerRequest (device, r.data(), r.size());
        ASSERT_TRUE (answer.has_value()) << op;
        const auto h = answerHeader (*answer);
        EXPECT_EQ (h.seqnum, 0x1234);
        EXPECT_EQ (h.opcode, op);
        EXPECT_NE (h.status, 0);
        EXPECT_EQ (h.length, answer->size());
    }
    // Answers are not answered, nor is anything shorter than a header.
    auto answered = request (opcode::ping);
    // Byte 9 is the low half of the status, and a status other than zero is what marks a message
    // as an answer.
    answered[9] = 1;
    EXPECT_FALSE (answerRequest (device, answered.data(), answered.size()).has_value());
    EXPECT_FALSE (answerRequest (device, answered.data(), 9).has_value());
}

TEST (SimDevice, RenamesByChannelNumberAndRefusesBadOnes)
{
    auto device = DeviceModel::withChannels ("sim-b", 2);
    // 0x2438: size 6, room 1, count 1, channel 2 type 3, name at 26.
    auto rename = [&] (uint16_t channel, const std::string& name) {
        // The last byte is the offset of the name, counted from the start of the message: 10
        // header bytes and these 16 make 26. An offset of 0 stands for no name.
        std::vector<uint8_t> body = {
            0, 0, 0, 0, 0, 0, 6, 0, 1, 1, 0, (uint8_t) channel, 0, 3, 0, (uint8_t) (name.empty() ? 0 : 26)
        };
        body.insert (body.end(), name.begin(), name.end());
        if (! name.empty())
            body.push_back (0);
        const auto r = request (opcode::setTxLabelLong, body);
        return answerHeader (*answerRequest (device, r.data(), r.size())).status;
    };
    EXPECT_EQ (rename (2, "Bass"), status::success);
    // Channel numbers start at 1, so channel 2 is found at index 1.
    EXPECT_EQ (device.channels[1].label, "Bass");
    // With two channels, 3 lies past the end and 0 before the start; the third refusal is for the
    // dot in the name.
    EXPECT_EQ (rename (3, "Bass"), status::invalidData);
    EXPECT_EQ (rename (0, "Bass"), status::invalidData);
    EXPECT_EQ (rename (1, "a.b"), status::invalidData);
    EXPECT_EQ (rename (2, ""), status::success);
    EXPECT_EQ (device.channels[1].label, "");
}

TEST (SimDevice, LongChannelTablesComeInPagesThatSayMoreFollow)
{
    auto device = DeviceModel::withChannels ("sim-c", 6);
    device.channelsPerAnswer = 4;
    auto query = [&] (uint16_t first) {
        // The first channel wanted is at bytes 10 and 11 of the body, which are bytes 20 and 21 of
        // the message.
        const auto r = request (opcode::txChannelsLong, { 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, (uint8_t) first,
                                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
        return *answerRequest (device, r.data(), r.size());
    };
    auto first = query (1);
    EXPECT_EQ (answerHeader (first).status, status::moreFollow);
    // Byte 17 counts the entries in this answer. Six channels at four per answer give 4 entries
    // from channel 1, then 2 from channel 5.
    EXPECT_EQ (Reader (first.data(), first.size()).u8 (17), 4);
    auto rest = query (5);
    EXPECT_EQ (answerHeader (rest).status, status::success);
    Reader r (rest.data(), rest.size());
    EXPECT_EQ (r.u8 (17), 2);
    // Bytes 18 and 19 hold the offset of the first entry, and the entry in turn holds the offset
    // of its name at +20. Both count from the start of the message.
    const auto entry = *r.u16 (18);
    EXPECT_EQ (r.u16 (entry + 2), 5); // channel id
    EXPECT_EQ (r.text (*r.u16 (entry + 20)), "05");
}

TEST (SimDevice, LevelsOfAManyChannelDeviceStayInsideOneMessage)
{
    auto device = DeviceModel::withChannels ("sim-d", 300);
    const auto r = request (opcode::txLevels, { 0, 1, 0, 1, 0, 0 });
    const auto answer = *answerRequest (device, r.data(), r.size());
    EXPECT_LE (answer.size(), maxMessageSize);
    Reader reader (answer.data(), answer.size());
    const auto count = reader.u8 (11).value_or (0);
    // Entries of 6 bytes follow the first 12, so the count has to agree with the size: 100 entries
    // would make 612 bytes, the last one beginning at 606.
    EXPECT_EQ (12 + 6 * (size_t) count, answer.size());
    EXPECT_EQ (reader.u16 (12 + 6 * (size_t) (count - 1)), count); // the last entry written names its channel
}
