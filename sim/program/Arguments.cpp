/*
 * Turns the command line into a filled SimulationConfig and builds the usage text. Parsing runs in
 * stages: one pass sorts the program's own switches into a DeviceSwitches, makeDevices turns that
 * into the device list, and then the manager, ctlmon, routing and mdns parsers get their share of
 * the same arguments with the prefix taken off. The routing stage must follow the device stage,
 * because it adds a routing device for each entry of the list. The first failure ends the parse
 * with false and a reason in error, and the config may then be partly filled.
 */
#include "Arguments.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include "ControlInput.h"

namespace sim::program
{

namespace
{
using sim::devices::Model;

// A name here makes "--NAME-" a service prefix for takeDeviceSwitches, which then passes over such
// switches and their values. A service missing from the list would have its switches refused as
// unknown before its own parser ran.
const char* const services[] = { "manager", "ctlmon", "routing", "mdns" };
// The order decides which model a device without one gets, and also the order of the models in the
// usage text. The "% 3" in makeDevices depends on there being three.
const Model modelsInTurn[] = { Model::plindar, Model::qvr, Model::tandi };

// Searching backwards from position 0 can match only at the start, so a long text is not scanned
// through.
bool startsWith (const std::string& text, const std::string& prefix) { return text.rfind (prefix, 0) == 0; }

// The hyphen after the name is part of the match: "--manager-silent" belongs to a service, while
// plain "--manager" does not and ends as an unknown switch.
bool isServiceSwitch (const std::string& argument)
{
    for (const auto* service : services)
        if (startsWith (argument, std::string ("--") + service + "-"))
            return true;
    return false;
}

// The switches of one service, with its prefix taken off: "--manager-port 1"
// goes to the manager as "--port 1". A value belongs to the switch before it.
std::vector<std::string> argumentsFor (const std::string& service, const std::vector<std::string>& all)
{
    const std::string prefix = "--" + service + "-";
    std::vector<std::string> mine;
    // Off until the first switch of this service, so words ahead of it are dropped.
    bool takingValues = false;
    for (const auto& argument : all)
    {
        if (startsWith (argument, "--"))
        {
            // Decided anew at each switch, so another switch ends the run of values. From
            // "--ctlmon-name A --devices 3", ctlmon gets "--name" and "A" but not "3".
            takingValues = startsWith (argument, prefix);
            if (takingValues)
                mine.push_back ("--" + argument.substr (prefix.size()));
        }
        else if (takingValues)
        {
            mine.push_back (argument);
        }
    }
    return mine;
}

using Setting = std::pair<std::string, std::string>;

// A device as the command line gives it, before its settings are made.
struct Declared
{
    std::string name;
    // Empty means no --model followed this --device; makeDevices fills it before the settings are
    // made.
    std::optional<Model> model;
    // Kept as text in the order given, and checked only when makeDevices applies them.
    std::vector<Setting> settings;
};

// What the first pass collects. Nothing is built from it until the whole line is read, since
// --devices and the common settings concern the list as a whole.
struct DeviceSwitches
{
    std::vector<Declared> named;
    std::optional<Model> commonModel; // --model before the first --device
    std::vector<Setting> common;      // settings before the first --device
    long generated = 0;               // --devices N
};

// Reads the value after the switch at i and leaves i on that value, so the caller's loop steps
// past it. A following word that begins with "--" counts as the next switch, not as a value; a
// single hyphen, as in "-5", is let through. On failure i stays on the switch.
bool takeValue (const std::vector<std::string>& all, size_t& i, std::string& value, std::string& error)
{
    if (i + 1 >= all.size() || startsWith (all[i + 1], "--"))
    {
        error = all[i] + " needs a value";
        return false;
    }
    value = all[++i];
    return true;
}

// Walks the arguments once. Recording and the meter interval go straight into config, while
// devices, models and settings are gathered in out. Service switches are skipped here, as
// argumentsFor picks them out later from the same list.
bool takeDeviceSwitches (const std::vector<std::string>& all, DeviceSwitches& out, SimulationConfig& config,
                         std::string& error)
{
    // Tells whether a loose word may be a service's value. The program's own switches consume
    // their values themselves, so in "--devices 3 4" the "4" is left over and refused, while
    // "--manager-x 3 4" leaves both words to the manager.
    bool afterServiceSwitch = false;
    for (size_t i = 0; i < all.size(); ++i)
    {
        const std::string& argument = all[i];
        if (! startsWith (argument, "--"))
        {
            if (! afterServiceSwitch)
            {
                error = "unexpected argument " + argument;
                return false;
            }
            continue; // a service switch's value
        }
        afterServiceSwitch = isServiceSwitch (argument);
        if (afterServiceSwitch)
            continue;
        // Looked up again on each turn, because adding to the vector can move its elements. It is
        // null before the first --device, which is what sends a model or setting to the common
        // ones.
        Declared* current = out.named.empty() ? nullptr : &out.named.back();
        std::string value;
        if (argument == "--no-record")
        {
            config.record = false;
            continue;
        }
        if (argument == "--device")
        {
            if (i + 1 >= all.size())
            {
                error = "--device needs a name";
                return false;
            }
            const std::string& name = all[++i];
            if (! isValidDeviceName (name))
            {
                error = "not a device name (1 to 31 characters, no '.', '=' or '@'): " + name;
                return false;
            }
            out.named.push_back ({ name, std::nullopt, {} });
            continue;
        }
        const std::string key = argument.substr (2);
        // Checked before the value is read, so that a misspelled switch is reported as unknown and
        // not as lacking a value.
        const bool known = key == "devices" || key == "model" || key == "meter-ms" || sim::devices::isSettingKey (key);
        if (! known)
        {
            error = "unknown switch " + argument;
            return false;
        }
        if (! takeValue (all, i, value, error))
            return false;
        // Tried on every value, but only --devices and --meter-ms use the result. The number must
        // reach the end of the text: "12x" stops at the "x" and is not numeric. A number too large
        // for long comes back as the largest or smallest long and fails the range checks.
        char* end = nullptr;
        const long n = std::strtol (value.c_str(), &end, 10);
        const bool numeric = ! value.empty() && *end == 0;
        if (key == "devices")
        {
            if (! numeric || n < 1 || n > 999)
            {
                error = "--devices takes 1 to 999";
                return false;
            }
            out.generated = n;
        }
        else if (key == "meter-ms")
        {
            if (! numeric || n < 10 || n > 10000)
            {
                error = "--meter-ms takes 10 to 10000";
                return false;
            }
            config.meterInterval = std::chrono::milliseconds (n);
        }
        else if (key == "model")
        {
            const auto model = sim::devices::parseModel (value);
            if (! model)
            {
                error = "--model takes plindar, qvr or tandi (or 1, 2, 3): " + value;
                return false;
            }
            (current != nullptr ? current->model : out.commonModel) = model;
        }
        else
        {
            (current != nullptr ? current->settings : out.common).emplace_back (key, value);
        }
    }
    return true;
}

// Pads to two digits and lets longer numbers grow: 4 gives "Plindar-04", 12 gives "Plindar-12" and
// 100 gives "Plindar-100".
std::string generatedName (Model model, long number)
{
    std::string digits = std::to_string (number);
    if (digits.size() < 2)
        digits = "0" + digits;
    switch (model)
    {
        case Model::plindar:
            return "Plindar-" + digits;
        case Model::qvr:
            return "QVR-" + digits;
        case Model::tandi:
            return "Tandi-" + digits;
    }
    // Reached only by a value outside the three enumerators.
    return "Device-" + digits;
}

// Every device with its model's defaults, then the settings given for all,
// then its own. Devices without a model take the models in turn.
bool makeDevices (const DeviceSwitches& switches, std::vector<DeviceSetup>& devices, std::string& error)
{
    std::vector<Declared> declared = switches.named;
    // Moves on only for devices that name no model. With A, B and C, where B alone has --model
    // tandi, A becomes plindar and C becomes qvr.
    size_t turn = 0;
    for (auto& d : declared)
        if (! d.model)
            d.model = switches.commonModel.value_or (modelsInTurn[turn++ % 3]);
    // Generated devices count from their own number, whatever was named before them: 1 is plindar,
    // 2 qvr, 3 tandi, and 4 is plindar again since (4 - 1) % 3 is 0.
    for (long n = 1; n <= switches.generated; ++n)
    {
        const Model model = switches.commonModel.value_or (modelsInTurn[(n - 1) % 3]);
        declared.push_back ({ generatedName (model, n), model, {} });
    }
    if (declared.empty())
    {
        // Copies the shared default list, so the common settings applied below change only this
        // configuration.
        devices = defaultDevices();
        for (auto& device : devices)
            for (const auto& [key, value] : switches.common)
                if (! sim::devices::applySetting (device.settings, key, value, error))
                    return false;
        return true;
    }
    // Counts the devices of each model separately, starting at 0. Plindar, qvr, plindar asks for
    // default settings number 0, 0 and 1.
    std::map<Model, int> perModel;
    for (const auto& d : declared)
    {
        // Also catches a generated name that meets a given one: "--device Plindar-01 --devices 1"
        // is refused. Names have to be unique because the control commands pick a device by name.
        const bool taken =
            std::any_of (devices.begin(), devices.end(), [&] (const DeviceSetup& s) { return s.name == d.name; });
        if (taken)
        {
            error = "device " + d.name + " given twice";
            return false;
        }
        DeviceSetup setup { d.name, sim::devices::defaultSettings (*d.model, perModel[*d.model]++) };
        for (const auto* list : { &switches.common, &d.settings })
            for (const auto& [key, value] : *list)
                if (! sim::devices::applySetting (setup.settings, key, value, error))
                {
                    error = d.name + ": " + error;
                    return false;
                }
        devices.push_back (std::move (setup));
    }
    return true;
}

// Each device of the routing service under the switches given for it, on
// a port of its own, with its model's transmit channels unless
// --routing-channels says otherwise. The explicit ":0" keeps a ':' in a
// name from being read as a port.
bool parseRouting (const std::vector<std::string>& all, SimulationConfig& config, std::string& error)
{
    auto routing = argumentsFor ("routing", all);
    // The routing list must hold exactly the simulated devices in their order, as the loop at the
    // end pairs the two lists by index. An additional "--routing-device" would break that pairing.
    if (std::find (routing.begin(), routing.end(), "--device") != routing.end())
    {
        error = "give devices with --device; each one is in every service";
        return false;
    }
    const bool channelsGiven = std::find (routing.begin(), routing.end(), "--channels") != routing.end();
    for (const auto& device : config.devices)
    {
        routing.push_back ("--device");
        routing.push_back (device.name + ":0");
    }
    if (! sim::routing::parseArguments (routing, config.routing, error))
        return false;
    // Runs after the parse, which is what fills config.routing.devices. When --routing-channels
    // was given, the loop does not run at all and the parsed channels stay.
    for (size_t i = 0; i < config.devices.size() && ! channelsGiven; ++i)
    {
        auto& routed = config.routing.devices[i];
        const auto count = (size_t) sim::devices::modelInfo (config.devices[i].settings.model).txChannels;
        // Builds a temporary device of the right size only to take over its channel list; the
        // other fields of the routed device stay as parsed.
        routed.channels = sim::routing::DeviceModel::withChannels (routed.name, count).channels;
    }
    return true;
}

// Each model's defaults, from the table the devices are made from.
std::string modelsText()
{
    // Indexed by the model's number less one, so the texts must stand in the order of the
    // enumerators: plindar, qvr, tandi.
    static const char* const modes[] = {
        "modes unprocessed, ambisonics, pattern, calibration, surround; meters 8, 4 (ambisonics),\n"
        "           2 (pattern)",
        "modes unprocessed, pattern, calibration; meters 4, 3 (pattern)",
        "modes unprocessed and calibration; meters 8; leads the clock",
    };
    std::string text;
    for (const Model model : modelsInTurn)
    {
        const auto& info = sim::devices::modelInfo (model);
        const auto first = sim::devices::defaultSettings (model, 0);
        // Pads the key to nine characters, six blanks after "qvr" and two after "plindar", so the
        // names line up. A key longer than nine would make the unsigned count wrap round and the
        // string constructor throw.
        text += std::string ("  ") + info.key + std::string (9 - std::string (info.key).size(), ' ') + info.displayName
                + ", firmware " + info.firmware.text() + " (factory " + info.factory.text() + "), "
                + std::to_string (info.txChannels) + " transmit channels;\n" + "           " + modes[(int) model - 1]
                + ";\n" + "           MAC " + sim::devices::macText (first.mac) + " and up (hardware numbers from "
                + std::to_string (info.firstHardwareNumber) + ")\n";
    }
    return text;
}

// Puts the service's name before the reason already in error, and returns false so that a caller
// can return the call itself.
bool failed (const char* service, std::string& error)
{
    error = std::string (service) + ": " + error;
    return false;
}
}

std::vector<std::string> SimulationConfig::deviceNames() const
{
    std::vector<std::string> names;
    for (const auto& device : devices)
        names.push_back (device.name);
    return names;
}

const std::vector<DeviceSetup>& defaultDevices()
{
    using sim::devices::defaultSettings;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Number 0 serves all three, since each is the first of its model.
    static const std::vector<DeviceSetup> devices {
        { "Plindar-Amb", defaultSettings (Model::plindar, 0) },
        { "QVR-Mic", defaultSettings (Model::qvr, 0) },
        { "Tandi-8ch", defaultSettings (Model::tandi, 0) },
    };
    return devices;
}

bool isValidDeviceName (const std::string& name)
{
    // The length is in bytes, so a letter that takes two in UTF-8 counts twice. A ':' is allowed,
    // which is why parseRouting appends a port.
    return ! name.empty() && name.size() <= 31 && name.find_first_of (".=@") == std::string::npos;
}

// Expects a config whose device list is still empty: makeDevices appends to it and compares new
// names with those already there.
bool parseSimulationArguments (const std::vector<std::string>& arguments, SimulationConfig& config, std::string& error)
{
    DeviceSwitches switches;
    if (! takeDeviceSwitches (arguments, switches, config, error) || ! makeDevices (switches, config.devices, error))
        return false;
    if (! sim::manager::parseArguments (argumentsFor ("manager", arguments), config.manager, error))
        return failed ("manager", error);
    if (! sim::ctlmon::parseArguments (argumentsFor ("ctlmon", arguments), config.ctlmon, error))
        return failed ("ctlmon", error);
    if (! parseRouting (arguments, config, error))
        return failed ("routing", error);
    if (! parseMdnsArguments (argumentsFor ("mdns", arguments), config.mdns, error))
        return failed ("mdns", error);
    return true;
}

std::string simulationUsage()
{
    // The first literal is made a std::string so that each + joins text; two plain literals could
    // not be added.
    return std::string ("usage: brolix-sim [DEVICE-SWITCH]... [--device NAME [DEVICE-SWITCH]...]... [--devices N]\n"
                        "                  [--SERVICE-SWITCH [VALUE]]...\n\n"
                        "Simulates the local manager and CtlMon services and the maker's devices on this host.\n"
                        "Each device is a device of the local CtlMon service (the maker's vendor-specific\n"
                        "protocol, Velocore's status queries, metering), a routing device on a port of its own,\n"
                        "and an mDNS announcement. Without --device or --devices there is one device of each\n"
                        "model: Plindar-Amb (plindar), QVR-Mic (qvr) and Tandi-8ch (tandi).\n\n"
                        "Devices:\n"
                        "  --device NAME           a device; the device switches after it are its own\n"
                        "  --devices N             N more devices with generated names and the models in turn\n"
                        "                          (Plindar-01, QVR-02, Tandi-03, Plindar-04, ...)\n"
                        "  --model MODEL           plindar (1, Plindar Velo ambisonic microphone), qvr (2, QVR Velo\n"
                        "                          single-capsule microphone) or tandi (3, Brolix Tandi eight-channel\n"
                        "                          preamplifier); devices without one take the models in turn\n")
           + sim::devices::settingUsage()
           + "  A device switch before the first --device applies to every device.\n"
             "  --meter-ms MS           time between two metering messages of a device (50)\n"
             "  --no-record             no \"rx:\" line per message a device receives\n\n"
             "Faults (--fault FAULT, or \"fault NAME FAULT\" on the standard input):\n"
           + sim::devices::faultUsage() + "\nModels:\n" + modelsText() + deviceBehaviourText()
           + "\nStandard input: one command per line, answered by one line that begins with \"ok\" or\n"
             "\"error\":\n"
           + controlUsage()
           + "\nSERVICE is manager, ctlmon, routing or mdns; a service's switch is given with its\n"
             "name before it: --manager-silent is the manager's --silent.\n\n"
             "Manager switches (--manager-SWITCH):\n"
           + sim::manager::usage()
           + "\nLocal CtlMon service switches (--ctlmon-SWITCH; --ctlmon-plain-events relays device\n"
             "replies without the sender's name):\n"
           + sim::ctlmon::usage()
           + "\nRouting switches (--routing-SWITCH; they apply to every device, --device excepted):\n"
           + sim::routing::usage() + "\nmDNS switches (--mdns-SWITCH):\n" + mdnsUsage();
}

} // namespace sim::program
