#include "MdnsOptions.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <utility>

namespace sim::program
{

namespace
{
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

// Whether the entry is one the responder can carry (checked once here, so
// a bad one stops the program before anything is announced).
bool validTxtEntry (const std::string& entry)
{
    sim_mdns_txt scratch {};
    return sim_mdns_txt_set (&scratch, entry.c_str()) == 0;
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
        const std::string& value = arguments[++i];
        unsigned long number = 0;
        if (name == "--ttl" && toNumber (value, 0x7fffffff, number) && number > 0)
            options.responder.ttl_shared = options.responder.ttl_unique = (uint32_t) number;
        else if (name == "--interface" && toNumber (value, 0x7fffffff, number) && number > 0)
            options.responder.interface_index = (uint32_t) number;
        else if (name == "--cmc-txt" && validTxtEntry (value))
            options.cmcTxt.push_back (value);
        else if (name == "--arc-txt" && validTxtEntry (value))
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
                     sim_mdns_device& device, std::string& error)
{
    if (sim_mdns_device_init (&device, name.c_str()) != 0)
    {
        error = "not a device name for mDNS: " + name;
        return false;
    }
    if (inet_pton (AF_INET, address.c_str(), device.address) != 1)
    {
        error = "not an IPv4 address: " + address;
        return false;
    }
    device.arc_port = arcPort;
    device.with_subtype = options.withSubtype;
    for (auto [txt, entries] :
         { std::pair (&device.cmc_txt, &options.cmcTxt), std::pair (&device.arc_txt, &options.arcTxt) })
        for (const auto& entry : *entries)
            if (sim_mdns_txt_set (txt, entry.c_str()) != 0)
            {
                error = "no room for the TXT entry " + entry;
                return false;
            }
    return true;
}

} // namespace sim::program
