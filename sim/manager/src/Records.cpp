/*
 * Translates the protocol's records to and from datagram bodies with BodyWriter and BodyReader. A
 * body is a tree of lists whose 16-bit entries hold either a small value or the offset of another
 * item. Encoders write the root list first, so that it lies at offset 0, then append nested items
 * and fill their offsets in; decoders start at offset 0 and give up with nullopt at the first item
 * that is missing or out of bounds. The remaining helpers convert MAC addresses and names between
 * their binary and text forms.
 */
#include "sim/manager/Records.h"

#include <cstdio>

namespace sim::manager
{

// Both parts must be empty: an interface with a name but a zero MAC still counts as named.
bool Interface::isNone() const { return name.empty() && mac == Mac {}; }

namespace
{
// Writes a list of offsets, one per interface, each leading to a pair of name offset and MAC
// offset. Items are addressed by offset and not by pointer, because appending may move the buffer.
uint16_t writeInterfaceList (BodyWriter& w, const std::vector<Interface>& interfaces)
{
    const auto list = w.list ((uint16_t) interfaces.size());
    for (size_t i = 0; i < interfaces.size(); ++i)
    {
        const auto entry = w.list (2);
        w.setEntry (list, (uint16_t) i, entry);
        w.setEntry (entry, 0, w.wideText (interfaces[i].name));
        w.setEntry (entry, 1, w.bytes (interfaces[i].mac.data(), interfaces[i].mac.size()));
    }
    return list;
}

uint16_t writeConfiguration (BodyWriter& w, const std::vector<Interface>& interfaces)
{
    const auto config = w.list (1);
    w.setEntry (config, 0, writeInterfaceList (w, interfaces));
    return config;
}

// One unreadable entry fails the whole list, so callers never see part of it. Values beyond the
// first two in an entry are ignored.
std::optional<std::vector<Interface>> readInterfaceList (const BodyReader& r, uint16_t offset)
{
    const auto entries = r.list (offset);
    if (! entries)
        return std::nullopt;
    std::vector<Interface> out;
    for (const auto entryOffset : *entries)
    {
        const auto entry = r.list (entryOffset);
        if (! entry || entry->size() < 2)
            return std::nullopt;
        const auto name = r.wideText ((*entry)[0]);
        const auto mac = r.bytes ((*entry)[1], 6);
        if (! name || ! mac)
            return std::nullopt;
        Interface i;
        i.name = *name;
        std::copy (mac->begin(), mac->end(), i.mac.begin());
        out.push_back (i);
    }
    return out;
}
}

std::vector<uint8_t> encodeSystemInfo (const SystemInfo& info)
{
    BodyWriter w;
    const auto root = w.list (4);
    w.setEntry (root, 0, info.major);
    w.setEntry (root, 1, info.minor);
    w.setEntry (root, 2, info.build);
    w.setEntry (root, 3, info.maxNetworks);
    return w.data();
}

std::vector<uint8_t> encodeOptions (const std::vector<Interface>& options)
{
    BodyWriter w;
    const auto root = w.list (1);
    w.setEntry (root, 0, writeInterfaceList (w, options));
    return w.data();
}

std::vector<uint8_t> encodeState (const State& state)
{
    BodyWriter w;
    const auto root = w.list (5);
    w.setEntry (root, 0, state.status);
    w.setEntry (root, 1, w.text (state.deviceName));
    w.setEntry (root, 2, writeConfiguration (w, state.current));
    // Without a pending configuration entry 3 keeps the zero that list() left there. Offset 0 is
    // the root list itself, so it cannot be confused with a real configuration.
    if (state.pending)
        w.setEntry (root, 3, writeConfiguration (w, *state.pending));
    const auto processes = w.list ((uint16_t) state.processes.size());
    w.setEntry (root, 4, processes);
    for (size_t i = 0; i < state.processes.size(); ++i)
    {
        const auto& p = state.processes[i];
        const auto entry = w.list (3);
        w.setEntry (processes, (uint16_t) i, entry);
        w.setEntry (entry, 0, w.text (p.name));
        // A process id needs 32 bits and an entry has 16, so the id is stored as an item of its
        // own and the entry holds its offset.
        w.setEntry (entry, 1, w.u32 (p.id));
        w.setEntry (entry, 2, p.flag ? 1 : 0);
    }
    return w.data();
}

std::optional<Process> decodeConnect (const uint8_t* body, size_t size)
{
    const BodyReader r (body, size);
    const auto root = r.list (0);
    if (! root || root->size() < 3)
        return std::nullopt;
    const auto name = r.text ((*root)[0]);
    const auto id = r.u32 ((*root)[1]);
    if (! name || ! id)
        return std::nullopt;
    return Process { *name, *id, (*root)[2] != 0 };
}

// Bit 1 of the flags says that interfaces are given and bit 2 that lock is. Root values 1, 8, 0
// mean: read the configuration at offset 8 and leave lock unset, although its entry is present.
// Without bit 1 the configuration offset is not even looked at.
std::optional<ConfigRequest> decodeSetConfig (const uint8_t* body, size_t size)
{
    const BodyReader r (body, size);
    const auto root = r.list (0);
    if (! root || root->size() < 3)
        return std::nullopt;
    ConfigRequest request;
    request.flags = (*root)[0];
    if (request.flags & 1)
    {
        const auto config = r.list ((*root)[1]);
        if (! config || config->empty())
            return std::nullopt;
        auto interfaces = readInterfaceList (r, (*config)[0]);
        if (! interfaces)
            return std::nullopt;
        request.interfaces = std::move (*interfaces);
    }
    if (request.flags & 2)
        request.lock = (*root)[2] != 0;
    return request;
}

std::string macToText (const Mac& mac)
{
    char text[18];
    std::snprintf (text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::optional<Mac> macFromText (const std::string& text)
{
    unsigned b[6];
    char extra;
    // The trailing %c catches leftover text: "02:00:00:00:00:01x" converts seven items and is
    // refused, as is an address with fewer than six parts. Single digits such as "2:0:0:0:0:1" are
    // accepted.
    if (std::sscanf (text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &extra) != 6)
        return std::nullopt;
    Mac mac;
    for (int i = 0; i < 6; ++i)
        mac[i] = (uint8_t) b[i];
    return mac;
}

// Encodes by range into one, two or three bytes. U+00E9 takes the second branch: 0xC0 | 3 and 0x80
// | 0x29 give C3 A9.
std::string narrow (const std::u16string& text)
{
    std::string out;
    for (const auto c : text)
    {
        if (c < 0x80)
            out.push_back ((char) c);
        else if (c < 0x800)
        {
            out.push_back ((char) (0xC0 | (c >> 6)));
            out.push_back ((char) (0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back ((char) (0xE0 | (c >> 12)));
            out.push_back ((char) (0x80 | ((c >> 6) & 0x3F)));
            out.push_back ((char) (0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string widen (const std::string& utf8)
{
    // Interface names are short; characters beyond the basic plane do not
    // occur in them and are replaced.
    std::u16string out;
    for (size_t i = 0; i < utf8.size();)
    {
        const auto c = (uint8_t) utf8[i];
        // Counts the continuation bytes the lead byte announces; -1 marks a byte that cannot start
        // a sequence of up to three bytes.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : -1;
        // Also catches a sequence cut off by the end of the text. One byte is skipped per '?', so
        // a four-byte character turns into four of them.
        if (extra < 0 || i + extra >= utf8.size())
        {
            out.push_back (u'?');
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte, then shifts in six per continuation byte: C3 A9
        // gives 3, then 3 * 64 + 0x29 = 0xE9.
        uint32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : (c & 0x0F);
        for (int k = 1; k <= extra; ++k)
            code = (code << 6) | ((uint8_t) utf8[i + k] & 0x3F);
        out.push_back ((char16_t) code);
        i += extra + 1;
    }
    return out;
}

} // namespace sim::manager
