// A simulated device's identity and the multicast DNS records that describe it.
#include "sim/mdns/Device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim::mdns
{

namespace
{
const char cmcType[] = "_velonet-cmc._udp.local.";
const char arcType[] = "_velonet-arc._udp.local.";
const char serviceTypes[] = "_services._dns-sd._udp.local.";
constexpr size_t maxNameLength = 63;

// A stable device id per name, so devices differ without being configured.
uint64_t nameHash (const std::string& name)
{
    // 64-bit FNV-1a: xor a byte in, then multiply, with overflow wrapping. Equal names give equal
    // ids from run to run.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name)
    {
        // Without the cast a byte above 0x7f would sign-extend where char is signed and flip the
        // upper bits too, so the id would depend on the platform.
        hash ^= static_cast<uint8_t> (c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// With no '=' find gives npos and the whole entry is the key: "vid=TarrowAu" gives "vid", "flag"
// gives "flag", and "=x" gives an empty key, which isValidEntry refuses.
std::string keyOf (const std::string& entry) { return entry.substr (0, entry.find ('=')); }

bool appendLabel (dnswire_name& name, const std::string& label)
{
    return dnswire_name_append_label (&name, reinterpret_cast<const uint8_t*> (label.data()), label.size())
           == DNSWIRE_OK;
}

// `firstLabel` (none when empty) before the name written in `rest`.
bool makeName (dnswire_name& out, const std::string& firstLabel, const char* rest)
{
    // `rest` is parsed as dotted text, while the first label goes in as bytes with a length, so an
    // instance name is never parsed. On failure `out` may be left partly built.
    dnswire_name suffix;
    if (dnswire_name_from_text (&suffix, rest) != DNSWIRE_OK)
        return false;
    dnswire_name_clear (&out);
    if (! firstLabel.empty() && ! appendLabel (out, firstLabel))
        return false;
    return dnswire_name_append_name (&out, &suffix) == DNSWIRE_OK;
}

// The reference points into the vector, so the caller must finish with it before adding another
// record, which may move them all.
Record& addRecord (std::vector<Record>& records, const dnswire_name& name, uint16_t type, bool unique, uint32_t ttl)
{
    Record& record = records.emplace_back();
    record.name = name;
    record.type = type;
    record.unique = unique;
    record.ttl = ttl;
    return record;
}
} // namespace

bool TxtRecord::isValidEntry (const std::string& entry)
{
    return ! keyOf (entry).empty() && entry.size() <= maxEntryLength;
}

bool TxtRecord::set (const std::string& entry)
{
    if (! isValidEntry (entry))
        return false;
    const std::string key = keyOf (entry);
    // A matching key is replaced in place before the count is checked, so a full record still
    // takes new values for its keys.
    for (std::string& existing : list)
    {
        if (keyOf (existing) == key)
        {
            existing = entry;
            return true;
        }
    }
    if (list.size() == maxEntries)
        return false;
    list.push_back (entry);
    return true;
}

std::optional<std::vector<uint8_t>> TxtRecord::encode() const
{
    std::vector<uint8_t> out;
    for (const std::string& entry : list)
    {
        // Each entry costs one length byte more than its text: four entries of 255 bytes take
        // exactly 1024 and fit, and any fifth gives none.
        if (out.size() + 1 + entry.size() > maxWireSize)
            return std::nullopt;
        out.push_back (static_cast<uint8_t> (entry.size()));
        out.insert (out.end(), entry.begin(), entry.end());
    }
    // RFC 6763 6.1: never an empty rdata, one empty string instead.
    if (out.empty())
        out.push_back (0);
    return out;
}

std::optional<Device> Device::withDefaults (const std::string& name)
{
    if (name.empty() || name.size() > maxNameLength)
        return std::nullopt;
    Device device;
    device.name = name;
    // Host labels keep to letters, digits and '-'.
    for (const char c : name)
    {
        // Replaced byte by byte, so the host is as long as the name: "Rack 1" gives "Rack-1", and
        // a two-byte UTF-8 letter gives two dashes.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        device.host += plain ? c : '-';
    }

    char id[64];
    std::snprintf (id, sizeof id, "id=%016llx", static_cast<unsigned long long> (nameHash (name)));
    // The cast gives the braced list one element type; the bare array would decay to char* beside
    // const char* literals. Ten distinct keys stay under maxEntries, so set's result is not
    // checked.
    for (const char* entry : { "cmcp_vers=1.2.0",
                               "cmcp_min=1.0.0",
                               static_cast<const char*> (id),
                               "process=0",
                               "vid=TarrowAu",
                               "vba=1.0.0.0",
                               "mf=TarrowAu",
                               "model=Tandi",
                               "server_vers=1.2.0",
                               "channels=8" })
        device.cmcTxt.set (entry);
    device.arcTxt.set ("vrcp_vers=2.8.13");
    device.arcTxt.set ("router_vers=1.4.2");
    return device;
}

bool Device::makeRecords (uint32_t ttlShared, uint32_t ttlUnique, std::vector<Record>& records,
                          std::string& error) const
{
    records.clear();
    dnswire_name hostName, cmcTypeName, arcTypeName, cmcInstance, arcInstance, subtype, services;
    // An empty host adds no label, which leaves one label instead of two, so the count check
    // refuses it.
    if (! makeName (hostName, host, "local.") || dnswire_name_label_count (&hostName) != 2
        || ! makeName (cmcTypeName, {}, cmcType) || ! makeName (arcTypeName, {}, arcType)
        || ! makeName (cmcInstance, name, cmcType) || ! makeName (arcInstance, name, arcType)
        || ! makeName (services, {}, serviceTypes))
    {
        error = std::strerror (EINVAL);
        return false;
    }
    dnswire_name_clear (&subtype);
    appendLabel (subtype, makerSubtype);
    appendLabel (subtype, "_sub");
    dnswire_name_append_name (&subtype, &cmcTypeName);

    struct Service
    {
        const dnswire_name& type;
        const dnswire_name& instance;
        uint16_t port;
        const TxtRecord& txt;
        bool withSubtype;
    } const servicesOfDevice[] = {
        { cmcTypeName, cmcInstance, cmcPort, cmcTxt, withSubtype },
        { arcTypeName, arcInstance, arcPort, arcTxt, false },
    };
    // A device yields ten records, nine without the subtype: five for the first service, four for
    // the second, and the address.
    for (const Service& service : servicesOfDevice)
    {
        addRecord (records, service.type, DNSWIRE_TYPE_PTR, false, ttlShared).target = service.instance;
        if (service.withSubtype)
            addRecord (records, subtype, DNSWIRE_TYPE_PTR, false, ttlShared).target = service.instance;
        Record& srvRecord = addRecord (records, service.instance, DNSWIRE_TYPE_SRV, true, ttlUnique);
        srvRecord.srv.port = service.port;
        srvRecord.srv.target = hostName;
        const auto txt = service.txt.encode();
        if (! txt)
        {
            // A half-built set is not handed back.
            records.clear();
            error = std::strerror (ENOSPC);
            return false;
        }
        addRecord (records, service.instance, DNSWIRE_TYPE_TXT, true, ttlShared).rdata = *txt;
        // Identical for every device, hence not unique; Responder::removeDevice has to hold back
        // its goodbye while another device serves it.
        addRecord (records, services, DNSWIRE_TYPE_PTR, false, ttlShared).target = service.type;
    }
    addRecord (records, hostName, DNSWIRE_TYPE_A, true, ttlUnique).rdata.assign (address.begin(), address.end());
    return true;
}

} // namespace sim::mdns
