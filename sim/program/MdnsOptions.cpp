/*
 * Turns the responder's switches into MdnsOptions, and those options plus one device's name,
 * address and port into the record set to announce. parseMdnsArguments collects the switches;
 * makeMdnsDevice starts from the defaults for a name and lays the options over them. Both return
 * false with a reason in error, and may have filled part of their output by then, so a caller uses
 * it only after true.
 */
#include "MdnsOptions.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <utility>

namespace sim::program
{

namespace
{
// Accepts a decimal number up to max and leaves out untouched otherwise. Empty text would read as
// 0, and strtoul would wrap "-1" to a huge value, so both are refused first. "30s" fails because
// end stops at the 's'; a number too large for unsigned long comes back as ULONG_MAX and fails
// against max.
bool toNumber (const std::string& text, unsigned long max, unsigned long& out)
{
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul (text.c_str(), &end, 10);
    if (*end != '\0' || value > max)
        return false;
    out = value;
    return true;
}
}

const char* mdnsUsage()
{
    return "  --ttl S            lifetime of every record in seconds (PTR and TXT 4500, SRV and A 120)\n"
           "  --interface INDEX  answer on this interface (the loopback one)\n"
           "  --no-subtype       announce the CtlMon service without the maker's subtype\n"
           "  --cmc-txt K[=V]    a TXT entry of every device's CtlMon service (repeatable)\n"
           "  --arc-txt K[=V]    a TXT entry of every device's routing service (repeatable)\n";
}

bool parseMdnsArguments (const std::vector<std::string>& arguments, MdnsOptions& options, std::string& error)
{
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& name = arguments[i];
        if (name == "--no-subtype")
        {
            options.withSubtype = false;
            continue;
        }
        if (name != "--ttl" && name != "--interface" && name != "--cmc-txt" && name != "--arc-txt")
        {
            error = "unknown switch " + name;
            return false;
        }
        if (i + 1 >= arguments.size())
        {
            error = name + " needs a value";
            return false;
        }
        // Takes the next argument whatever it looks like: in "--ttl --no-subtype" the second
        // switch is the value, and is refused as a bad one.
        const std::string& value = arguments[++i];
        // A failed check falls through the whole chain to the last else, since no other name
        // matches, so one message serves every switch.
        unsigned long number = 0;
        if (name == "--ttl" && toNumber (value, 0x7fffffff, number) && number > 0)
            options.responder.ttlShared = options.responder.ttlUnique = (uint32_t) number;
        else if (name == "--interface" && toNumber (value, 0x7fffffff, number) && number > 0)
            options.responder.interfaceIndex = (uint32_t) number;
        // A TXT entry the responder cannot carry stops the program before anything is announced.
        else if (name == "--cmc-txt" && sim::mdns::TxtRecord::isValidEntry (value))
            options.cmcTxt.push_back (value);
        else if (name == "--arc-txt" && sim::mdns::TxtRecord::isValidEntry (value))
            options.arcTxt.push_back (value);
        else
        {
            error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

bool makeMdnsDevice (const MdnsOptions& options, const std::string& name, const std::string& address, uint16_t arcPort,
                     sim::mdns::Device& device, std::string& error)
{
    const auto named = sim::mdns::Device::withDefaults (name);
    if (! named)
    {
        error = "not a device name for mDNS: " + name;
        return false;
    }
    device = *named;
    if (inet_pton (AF_INET, address.c_str(), device.address.data()) != 1)
    {
        error = "not an IPv4 address: " + address;
        return false;
    }
    device.arcPort = arcPort;
    device.withSubtype = options.withSubtype;
    // Pairs of pointers, so set() changes the device's own records. This runs after the defaults
    // are copied in, which lets an option replace a default entry.
    for (auto [txt, entries] :
         { std::pair (&device.cmcTxt, &options.cmcTxt), std::pair (&device.arcTxt, &options.arcTxt) })
        for (const auto& entry : *entries)
            if (! txt->set (entry))
            {
                error = "no room for the TXT entry " + entry;
                return false;
            }
    return true;
}

} // namespace sim::program
