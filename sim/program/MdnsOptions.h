// The mDNS responder's switches in the simulator program: how long its records
// live, where it answers, and what every simulated device announces beyond the
// defaults. Per-device ports and the address come from the other services.
#pragma once

#include <string>
#include <vector>

#include "sim/mdns/Responder.h"

namespace sim::program
{

struct MdnsOptions
{
    // Interface 0 is the loopback one.
    sim::mdns::ResponderConfig responder;
    bool withSubtype = true;         // the maker's subtype on the CtlMon service
    std::vector<std::string> cmcTxt; // extra or replaced TXT entries, every device
    std::vector<std::string> arcTxt;
};

bool parseMdnsArguments (const std::vector<std::string>& arguments, MdnsOptions& options, std::string& error);
const char* mdnsUsage();

// The device's records as the options shape them: `name` answering routing on
// arcPort at the IPv4 address (dotted text). False with the reason otherwise.
bool makeMdnsDevice (const MdnsOptions& options, const std::string& name, const std::string& address, uint16_t arcPort,
                     sim::mdns::Device& device, std::string& error);

} // namespace sim::program
