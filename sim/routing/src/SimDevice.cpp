/*
 * Answers routing requests for one simulated device, a datagram in and at most one datagram out.
 * answerRequest checks the header and picks a function by opcode; that function fills a Writer by
 * byte offset and finishes it with a status. Fixed fields come first, then records and text are
 * appended and their offsets written back into the fixed part. The DeviceModel is the only state
 * kept between requests, and of the requests only the two label ones change it, through rename.
 */
#include "sim/routing/SimDevice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "sim/routing/VrcpWire.h"

namespace sim::routing
{

namespace
{
constexpr uint16_t capLongForm = 1u << 12;
constexpr uint16_t capLevels = 1u << 9;
constexpr uint16_t capIdentityNames = 1u << 8;
constexpr uint16_t audioType = 3;
constexpr uint16_t channelHasLevel = 1u << 8;

// Applied to new labels only: 1 to 31 bytes, without a dot, equals sign or at sign.
bool validName (const std::string& name)
{
    return ! name.empty() && name.size() <= 31 && name.find_first_of (".=@") == std::string::npos;
}

bool sameName (const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y) {
               // The casts matter, because tolower is undefined for negative values and char may
               // be signed.
               return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y);
           });
}

// A default model has the long form and levels but no identity names, which gives 0x1000 | 0x0200
// = 0x1200. Identity and levels requests are answered whatever these flags say; only the long form
// is also enforced in answerRequest.
uint16_t capabilityFlags (const DeviceModel& device)
{
    return (uint16_t) ((device.longForm ? capLongForm : 0) | (device.levels ? capLevels : 0)
                       | (device.identityNames ? capIdentityNames : 0));
}

// The fixed part runs to byte 48 in both forms. The long form appends its record there and stores
// the offset at 44; in the short form that field stays zero.
std::vector<uint8_t> answerCapabilities (DeviceModel& device, const Header& request)
{
    Writer w;
    const auto count = (uint16_t) device.channels.size();
    w.u16 (10, capabilityFlags (device));
    w.u16 (12, count); // transmit channels of type 3
    w.u16 (14, 0);     // receive channels
    w.u16 (18, 1);
    w.u16 (20, 1);
    w.u16 (22, 2); // transmit flows
    w.u16 (24, 0);
    w.u16 (26, count); // transmit labels
    w.u16 (30, 1);
    w.u32 (32, 1u << 17); // the reported name is the one to show
    w.u16 (36, 0);
    w.u16 (38, 0);
    w.u16 (46, 0);
    if (device.longForm)
    {
        // One per-type record of 40 bytes for type 3.
        const auto at = w.reserve (40, 2);
        w.u16 (44, (uint16_t) at);
        w.u8 (at, 20);
        w.u8 (at + 1, 0);
        w.u16 (at + 2, audioType);
        w.u16 (at + 4, 1);
        w.u16 (at + 8, count);
        w.u16 (at + 12, 0);
        w.u16 (at + 16, 2);
        w.u16 (at + 20, 0);
        w.u16 (at + 26, 1);
        w.u16 (at + 30, 1);
        w.u16 (at + 38, 0);
    }
    else
    {
        w.ensure (48);
    }
    return w.finish (request, device.vrcpVersion, status::success);
}

std::vector<uint8_t> answerProperties (DeviceModel& device, const Header& request)
{
    Writer w;
    const uint16_t entries[][2] = { { 0x8204, 1 }, { 0x0210, 3 }, { 0x7777, 1 } };
    w.u8 (10, 0);
    w.u8 (11, (uint8_t) std::size (entries));
    // Entries take four bytes each, so the three stand at 12, 16 and 20.
    size_t at = 12;
    for (const auto& e : entries)
    {
        w.u16 (at, e[0]);
        w.u16 (at + 2, e[1]);
        at += 4;
    }
    return w.finish (request, device.vrcpVersion, status::success);
}

std::vector<uint8_t> answerDeviceName (DeviceModel& device, const Header& request)
{
    Writer w;
    w.text (device.name);
    return w.finish (request, device.vrcpVersion, status::success);
}

std::vector<uint8_t> answerIdentity (DeviceModel& device, const Header& request)
{
    Writer w;
    w.u16 (10, 20); // fixed part: the records follow it
    w.ensure (20);
    // With the fixed part ending at 20, the records land at 20 and 36 and the text at 52. Three
    // fields of the first record share that one text.
    const auto names = w.reserve (16, 2);
    const auto version = w.reserve (16, 2);
    w.u16 (12, (uint16_t) names);
    w.u16 (14, (uint16_t) version);
    const auto name = w.text (device.name);
    w.u16 (names + 2, (uint16_t) name);
    w.u16 (names + 4, (uint16_t) name);
    w.u16 (names + 6, (uint16_t) name);
    w.u32 (version + 4, device.routerVersion);
    w.u16 (version + 8, device.vrcpVersion);
    return w.finish (request, device.vrcpVersion, status::success);
}

// The channels from first (an id from 1) of one answer, and whether more follow.
std::pair<size_t, size_t> page (const DeviceModel& device, uint16_t first)
{
    // Ids start at 1 and indexes at 0; a first of 0 is taken as the start of the table.
    const size_t begin = first == 0 ? 0 : (size_t) first - 1;
    // At least one channel goes into a page, even if channelsPerAnswer is 0; otherwise an empty
    // page would keep announcing that more follow.
    const size_t end = std::min (device.channels.size(), begin + std::max<size_t> (device.channelsPerAnswer, 1));
    // A start past the table gives an empty page: with 8 channels, first 20 makes begin 19 and end
    // 8, and both become 8. Without this, end - begin would wrap around.
    return { std::min (begin, end), end };
}

// Under the fault every entry names the same id, 9 for a device of 8 channels.
uint16_t answerId (const DeviceModel& device, size_t index)
{
    return (uint16_t) (device.faults.invalidChannelId ? device.channels.size() + 1 : index + 1);
}

// Fills exactly the 8 bytes both callers reserve for it.
void writeFormat (Writer& w, size_t at)
{
    w.u32 (at, 48000);
    w.u8 (at + 4, 0);
    w.u8 (at + 5, 1);
    w.u16 (at + 6, 24);
}

std::optional<std::vector<uint8_t>> answerTxChannelsLong (DeviceModel& device, const Header& request, const Reader& r)
{
    // The first entry says where to start: by id (selector 1) or by the
    // channel number within its type, which here equals the id.
    const auto count = r.u8 (17);
    const auto first = r.u16 (20);
    // Without a usable first entry there is no answer at all, not an error status. Further entries
    // are not looked at.
    if (! count || *count == 0 || ! first)
        return std::nullopt;
    const auto [begin, end] = page (device, *first);

    Writer w;
    const auto n = end - begin;
    w.u8 (17, (uint8_t) n);
    // The offset table must have its full size before the first reserve, which appends at the end
    // of the message. For 4 channels the table fills 18 to 26, and the first entry goes to 28, the
    // next multiple of 4.
    w.ensure (18 + 2 * n);
    for (size_t i = begin; i < end; ++i)
    {
        const auto& channel = device.channels[i];
        const auto entry = w.reserve (40, 4);
        w.u16 (18 + 2 * (i - begin), (uint16_t) entry);
        w.u8 (entry, 20);
        w.u16 (entry + 2, answerId (device, i));
        w.u16 (entry + 6, audioType);
        // Stays correct under the invalid id fault, which touches only the id field above.
        w.u16 (entry + 8, (uint16_t) (i + 1));
        w.u32 (entry + 12, channelHasLevel | 0x2);
        const auto format = w.reserve (8, 4);
        writeFormat (w, format);
        w.u16 (entry + 22, (uint16_t) format);
        w.u16 (entry + 20, (uint16_t) w.text (channel.canonicalName));
        // Without a label the offset stays zero.
        if (! channel.label.empty())
            w.u16 (entry + 30, (uint16_t) w.text (channel.label));
        w.u8 (entry + 34, 0);
    }
    // With 8 channels and 4 per answer, a request from 1 ends at 4 and says more follow; one from
    // 5 ends at 8 and reports success.
    return w.finish (request, device.vrcpVersion, end < device.channels.size() ? status::moreFollow : status::success);
}

// The short form carries canonical names only, so a label set earlier does not show here.
std::optional<std::vector<uint8_t>> answerTxChannelsShort (DeviceModel& device, const Header& request, const Reader& r)
{
    const auto first = r.u16 (12);
    if (! first)
        return std::nullopt;
    const auto [begin, end] = page (device, *first);
    const auto n = end - begin;

    Writer w;
    w.u8 (10, 0);
    w.u8 (11, (uint8_t) n);
    // Entries are fixed at 8 bytes and lie side by side, so room for all of them is made before
    // formats and names are appended. For 4 channels they end at 44, where the first format goes.
    w.ensure (12 + 8 * n);
    for (size_t i = begin; i < end; ++i)
    {
        const auto entry = 12 + 8 * (i - begin);
        w.u16 (entry, answerId (device, i));
        w.u16 (entry + 2, channelHasLevel | 0x2);
        const auto format = w.reserve (8, 4);
        writeFormat (w, format);
        w.u16 (entry + 4, (uint16_t) format);
        w.u16 (entry + 6, (uint16_t) w.text (device.channels[i].canonicalName));
    }
    return w.finish (request, device.vrcpVersion, end < device.channels.size() ? status::moreFollow : status::success);
}

std::vector<uint8_t> answerLevels (DeviceModel& device, const Header& request)
{
    // One entry per channel, as many as one message holds.
    const auto n = std::min (device.channels.size(), (maxMessageSize - 12) / 6);
    Writer w;
    w.u8 (10, 0);
    w.u8 (11, (uint8_t) n);
    for (size_t i = 0; i < n; ++i)
    {
        const auto entry = 12 + 6 * i;
        w.u16 (entry, (uint16_t) (i + 1));
        w.u16 (entry + 2, (uint16_t) (i + 1));
        w.u16 (entry + 4, device.channels[i].level);
    }
    return w.finish (request, device.vrcpVersion, status::success);
}

// Renames channel number (from 1); an absent name restores the canonical one.
uint16_t rename (DeviceModel& device, std::optional<uint16_t> number, uint16_t nameOffset, const Reader& r)
{
    // A number missing from the message, zero or past the table is refused before the channel is
    // touched.
    if (! number || *number == 0 || *number > device.channels.size())
        return status::invalidData;
    auto& channel = device.channels[*number - 1];
    if (nameOffset == 0)
    {
        channel.label.clear();
        return status::success;
    }
    const auto name = r.text (nameOffset);
    if (! name || ! validName (*name))
        return status::invalidData;
    // A label that matches the canonical name, whatever its case, is stored as empty, so that
    // empty remains the one sign of an unlabelled channel.
    channel.label = sameName (*name, channel.canonicalName) ? std::string() : *name;
    return status::success;
}

std::vector<uint8_t> answerSetLabelLong (DeviceModel& device, const Header& request, const Reader& r)
{
    const auto entrySize = r.u8 (16).value_or (0);
    const auto count = r.u8 (19).value_or (0);
    // An entry needs at least 6 bytes, as the name offset takes the two at entry + 4. Larger
    // entries are stepped over by their stated size.
    uint16_t result = entrySize >= 6 && count >= 1 ? status::success : status::invalidData;
    // Stops at the first entry that fails and answers with its status; entries renamed before it
    // keep their new labels.
    for (size_t i = 0; result == status::success && i < count; ++i)
    {
        const auto entry = 20 + (size_t) entrySize * i;
        result = rename (device, r.u16 (entry), r.u16 (entry + 4).value_or (0), r);
    }
    Writer w;
    return w.finish (request, device.vrcpVersion, result);
}

std::vector<uint8_t> answerSetLabelShort (DeviceModel& device, const Header& request, const Reader& r)
{
    const auto count = r.u8 (11).value_or (0);
    // Acts on the first entry alone, whatever the count. A name offset missing from the message
    // reads as 0, which clears the label.
    const uint16_t result = count >= 1 ? rename (device, r.u16 (14), r.u16 (16).value_or (0), r) : status::invalidData;
    Writer w;
    return w.finish (request, device.vrcpVersion, result);
}

std::vector<uint8_t> answerStatus (DeviceModel& device, const Header& request, uint16_t code)
{
    Writer w;
    return w.finish (request, device.vrcpVersion, code);
}
}

DeviceModel DeviceModel::withChannels (const std::string& name, size_t count)
{
    DeviceModel device;
    device.name = name;
    for (size_t i = 0; i < count; ++i)
    {
        char text[24];
        // Pads to two digits, so channel 9 is "09" and channel 100 is "100". The buffer holds the
        // 20 digits a 64-bit number can need.
        std::snprintf (text, sizeof (text), "%02zu", i + 1);
        // Levels climb with the index, 0x40 for the first channel and 0x47 for the eighth, so
        // neighbouring channels can be told apart.
        device.channels.push_back ({ text, {}, (uint16_t) (0x40 + i) });
    }
    return device;
}

std::optional<std::vector<uint8_t>> answerRequest (DeviceModel& device, const uint8_t* data, size_t size)
{
    const auto header = parseHeader (data, size);
    // Requests carry status 0, so a datagram with another status, such as an answer, gets no
    // reply.
    if (! header || header->status != 0 || device.faults.silent)
        return std::nullopt;
    // Bounded by the header's length field, not the datagram's size, so extra bytes behind the
    // message are not read.
    const Reader r (data, header->length);

    switch (header->opcode)
    {
        case opcode::ping:
            return answerStatus (device, *header, status::success);
        case opcode::capabilities:
            if (device.faults.emptySuccess)
                return answerStatus (device, *header, 0x0002);
            return answerCapabilities (device, *header);
        case opcode::propertyAvailability:
            return answerProperties (device, *header);
        case opcode::deviceName:
            return answerDeviceName (device, *header);
        case opcode::identityNames:
            return answerIdentity (device, *header);
        case opcode::txChannels:
            return answerTxChannelsShort (device, *header, r);
        case opcode::txChannelsLong:
            // A short-form device still replies, with the unsupported status, so the asker need
            // not wait for a timeout. Unknown opcodes are treated the same way.
            if (! device.longForm)
                return answerStatus (device, *header, status::unsupported);
            return answerTxChannelsLong (device, *header, r);
        case opcode::txLevels:
            return answerLevels (device, *header);
        case opcode::setTxLabel:
            return answerSetLabelShort (device, *header, r);
        case opcode::setTxLabelLong:
            if (! device.longForm)
                return answerStatus (device, *header, status::unsupported);
            return answerSetLabelLong (device, *header, r);
        default:
            return answerStatus (device, *header, status::unsupported);
    }
}

} // namespace sim::routing
