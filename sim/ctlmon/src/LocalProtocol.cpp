/*
 * Translates between datagrams and the structures the service works with. The local header and its
 * fields are little-endian, while the control message carried inside some datagrams is big-endian
 * with a header of its own. Parsers return nullopt for input they cannot accept, and the caller
 * turns that into an error status or ignores the datagram. Builders size the buffer first and take
 * the length field from it, so the two agree. Several layouts depend on the protocol version
 * passed in, which must be the one the other side reads.
 */
#include "sim/ctlmon/LocalProtocol.h"

#include <algorithm>

#include "sim/ctlmon/Wire.h"

namespace sim::ctlmon
{

std::optional<LocalHeader> readLocalHeader (const Bytes& datagram)
{
    Reader r (datagram.data(), datagram.size());
    if (! r.has (0, localHeaderSize))
        return std::nullopt;
    // Offsets 0 to 8 hold version, total length, sequence number, opcode and status, as
    // writeLocalHeader() lays them out. A length that differs from the datagram's real size
    // rejects it, whether bytes are missing or left over.
    LocalHeader h { r.le16 (0), r.le16 (2), r.le16 (4), r.le16 (6), r.le16 (8) };
    if (h.length != datagram.size())
        return std::nullopt;
    return h;
}

static void writeLocalHeader (Writer& w, uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t statusValue)
{
    w.le16 (0, version).le16 (2, (uint16_t) w.bytes().size()).le16 (4, seqnum).le16 (6, opcode).le16 (8, statusValue);
}

Bytes localHeader (uint16_t version, size_t total, uint16_t seqnum, uint16_t opcode, uint16_t statusValue)
{
    Writer w (total);
    writeLocalHeader (w, version, seqnum, opcode, statusValue);
    return w.bytes();
}

Bytes encodeMessage (const Message& m)
{
    Writer w (messageHeaderSize + m.body.size());
    // The length at offset 2 counts header and body: a 6-byte body after the 24-byte header gives
    // 30.
    w.be16 (0, m.type).be16 (2, (uint16_t) (messageHeaderSize + m.body.size())).be16 (4, m.seqnum).be16 (6, m.process);
    w.raw (8, m.source.data(), 8).raw (16, m.vendor.data(), 8).raw (24, m.body.data(), m.body.size());
    return w.bytes();
}

std::optional<Message> decodeMessage (const uint8_t* data, size_t size)
{
    Reader r (data, size);
    if (! r.has (0, messageHeaderSize))
        return std::nullopt;
    const uint16_t total = r.be16 (2);
    // The message may end before the data does, and the surplus is ignored; a length below the
    // header size would put the end of the body before its start.
    if (total < messageHeaderSize || total > size)
        return std::nullopt;
    Message m;
    m.type = r.be16 (0);
    m.seqnum = r.be16 (4);
    m.process = r.be16 (6);
    std::copy (data + 8, data + 16, m.source.begin());
    std::copy (data + 16, data + 24, m.vendor.begin());
    m.body.assign (data + messageHeaderSize, data + total);
    return m;
}

Id idFromText (const std::string& text)
{
    Id id {};
    // Text longer than 8 characters is cut, and shorter text leaves zeros at the end of the id.
    std::copy_n (text.begin(), std::min<size_t> (text.size(), 8), id.begin());
    return id;
}

std::optional<ConnectRequest> parseConnect (const Bytes& d, uint16_t version)
{
    Reader r (d.data(), d.size());
    ConnectRequest c;
    c.clientName = r.text (10, nameSize);
    // The long form must reach past the value at offset 42, hence 44 bytes. The short form ends
    // with the name, and 11 stands for the 10 header bytes plus the terminator: a client named
    // "abc" needs at least 14 bytes.
    if (version >= 0x1400)
    {
        if (d.size() < 44)
            return std::nullopt;
        c.autoValue = r.le16 (42);
    }
    else if (d.size() < 11 + c.clientName.size())
    {
        return std::nullopt;
    }
    return c;
}

std::optional<RegisterRequest> parseRegister (const Bytes& d, uint16_t version)
{
    Reader r (d.data(), d.size());
    RegisterRequest req;
    req.withHandler = r.le16 (6) == op::registerHandler;
    req.channel = r.le16 (10);
    req.scope = r.le16 (12);
    // Older requests end before the port, so reading it there would clear good() and reject a
    // valid request.
    if (version >= 0x1100)
        req.port = r.le16 (14);
    if (! r.good() || req.channel > 8 || req.scope > 1)
        return std::nullopt;
    return req;
}

std::optional<SubscriptionRequest> parseSubscription (const Bytes& d, uint16_t version)
{
    Reader r (d.data(), d.size());
    SubscriptionRequest s;
    s.channel = r.le16 (10);
    size_t nameAt = 12;
    if (version >= 0x1100)
    {
        s.port = r.le16 (12);
        nameAt = 14;
    }
    // At least one byte of the name field must be present, if only a terminator, which gives the
    // empty name that stands for every device. Channel 0 is refused here, though parseRegister()
    // accepts it.
    if (! r.good() || ! r.has (nameAt, 1) || s.channel < 1 || s.channel > 8)
        return std::nullopt;
    s.deviceName = r.text (nameAt, nameSize);
    return s;
}

std::optional<ControlRequest> parseControl (const Bytes& d)
{
    Reader r (d.data(), d.size());
    ControlRequest c;
    c.channel = r.le16 (10);
    // 76 is the 52 bytes before the message plus its 24-byte header. This check has to come before
    // the subtraction below, which would wrap round for a shorter datagram.
    if (c.channel != 0 || ! r.has (0, 76))
        return std::nullopt; // the service takes the channel-0 form only
    c.timeoutSeconds = r.le32 (12);
    c.timeoutMicroseconds = r.le32 (16);
    c.target = r.text (20, nameSize);
    auto message = decodeMessage (d.data() + 52, d.size() - 52);
    if (! message)
        return std::nullopt;
    c.message = std::move (*message);
    return c;
}

static void writeNewEntry (Writer& w, size_t at, const Network& n)
{
    w.le32 (at, n.interfaceIndex).le16 (at + 8, n.state).raw (at + 20, n.address.data(), 4);
}

static void writeOldEntry (Writer& w, size_t at, const Network& n)
{
    w.le32 (at + 64, n.interfaceIndex).le16 (at + 74, n.state).raw (at + 80, n.address.data(), 4);
}

Bytes connectResponse (uint16_t version, uint16_t seqnum, const ConnectAnswer& a)
{
    // From 0x1200 on, the answer states the size and the offset of its network entries, so two
    // networks make 324 + 2 * 36 = 396 bytes. The older form has neither field and uses 88-byte
    // entries from offset 56.
    if (version >= 0x1200)
    {
        constexpr size_t entrySize = 36, first = 324;
        Writer w (first + entrySize * a.networks.size());
        writeLocalHeader (w, version, seqnum, op::connect, status::response);
        w.le16 (10, a.serviceFlags).text (12, a.deviceName, nameSize).text (44, a.text, 256);
        w.raw (300, a.ownId.data(), 8).le16 (308, a.ownProcess);
        w.le16 (310, (uint16_t) a.networks.size()).le16 (312, entrySize).le16 (314, first);
        for (size_t i = 0; i < a.networks.size(); ++i)
            writeNewEntry (w, first + entrySize * i, a.networks[i]);
        return w.bytes();
    }
    Writer w (56 + 88 * a.networks.size());
    writeLocalHeader (w, version, seqnum, op::connect, status::response);
    w.text (12, a.deviceName, nameSize).raw (44, a.ownId.data(), 8).le16 (52, a.ownProcess);
    w.le16 (54, (uint16_t) a.networks.size());
    for (size_t i = 0; i < a.networks.size(); ++i)
        writeOldEntry (w, 56 + 88 * i, a.networks[i]);
    return w.bytes();
}

Bytes plainResponse (uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t statusValue)
{
    return localHeader (version, localHeaderSize, seqnum, opcode, statusValue);
}

Bytes subscriptionList (uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t statusValue,
                        const std::vector<SubscriptionEntry>& entries)
{
    const bool old = version < 0x1100;
    // One entry makes 88 bytes in the newer form (16 + 72) and 60 in the old one (12 + 48), which
    // has no room for the address part.
    const size_t entrySize = old ? 48 : 72, first = old ? 12 : 16;
    Writer w (first + entrySize * entries.size());
    writeLocalHeader (w, version, seqnum, opcode, statusValue);
    w.le16 (10, (uint16_t) entries.size());
    if (! old)
        w.le16 (12, 1); // the client's own subscriptions
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        const size_t at = first + entrySize * i;
        // Bit 0 marks a valid identity and bit 1 a valid address.
        uint8_t presence = e.identityValid ? 1 : 0;
        if (! old && e.addressValid)
            presence |= 2;
        w.u8 (at, presence).le16 (at + 2, e.channel).text (at + 4, e.deviceName, nameSize);
        w.raw (at + 36, e.deviceId.data(), 8).le16 (at + 44, e.process).le16 (at + 46, e.status);
        if (! old && e.addressValid)
            w.le16 (at + 52, 1).le16 (at + 54, 1).raw (at + 56, e.address.data(), 4).le16 (at + 60, e.port);
    }
    return w.bytes();
}

Bytes interfacesEvent (uint16_t version, uint16_t seqnum, const std::vector<Network>& networks)
{
    if (version >= 0x1200)
    {
        // Entries are laid out as in the connect answer, but start at offset 16 here.
        Writer w (16 + 36 * networks.size());
        writeLocalHeader (w, version, seqnum, op::interfacesEvent, status::event);
        w.le16 (10, (uint16_t) networks.size()).le16 (12, 36).le16 (14, 16);
        for (size_t i = 0; i < networks.size(); ++i)
            writeNewEntry (w, 16 + 36 * i, networks[i]);
        return w.bytes();
    }
    Writer w (12 + 88 * networks.size());
    writeLocalHeader (w, version, seqnum, op::interfacesEvent, status::event);
    w.le16 (10, (uint16_t) networks.size());
    for (size_t i = 0; i < networks.size(); ++i)
        writeOldEntry (w, 12 + 88 * i, networks[i]);
    return w.bytes();
}

Bytes deviceNameEvent (uint16_t version, uint16_t seqnum, const std::string& name)
{
    Writer w (42);
    writeLocalHeader (w, version, seqnum, op::deviceNameEvent, status::event);
    w.text (10, name, nameSize);
    return w.bytes();
}

Bytes channelMessageEvent (uint16_t version, uint16_t seqnum, uint16_t channelId, uint16_t scope, uint8_t deliveryScope,
                           const Message& message)
{
    const Bytes inner = encodeMessage (message);
    Writer w (16 + inner.size());
    writeLocalHeader (w, version, seqnum, op::channelMessage, status::event);
    w.le16 (10, channelId).le16 (12, scope).u8 (15, deliveryScope & 3).raw (16, inner.data(), inner.size());
    return w.bytes();
}

Bytes namedChannelMessageEvent (uint16_t version, uint16_t seqnum, uint16_t channelId, uint16_t scope,
                                const std::string& sender, const Message& message)
{
    const Bytes inner = encodeMessage (message);
    Writer w (48 + inner.size());
    writeLocalHeader (w, version, seqnum, op::namedChannelMessage, status::event);
    w.le16 (10, channelId).le16 (12, scope).text (16, sender, nameSize).raw (48, inner.data(), inner.size());
    return w.bytes();
}

Bytes idleEvent (uint16_t version, uint16_t seqnum)
{
    return localHeader (version, 20, seqnum, op::event520, status::event);
}

Bytes meteringBody (const std::vector<uint8_t>& levels)
{
    // The count travels in one byte, so levels past the 255th are left out. Eight levels give an
    // 11-byte body.
    const size_t count = std::min<size_t> (levels.size(), 255);
    Writer w (3 + count);
    w.u8 (0, 1).u8 (1, (uint8_t) count).u8 (2, 0).raw (3, levels.data(), count);
    return w.bytes();
}

} // namespace sim::ctlmon
