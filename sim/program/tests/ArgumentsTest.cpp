// The simulator program's command line: devices in every service, and each
// service's switches reaching that service alone.
#include <gtest/gtest.h>

#include "Arguments.h"

using namespace sim::program;

namespace
{
// Keeps the configuration's order, so comparing with an expected list checks the order as well as
// the names.
std::vector<std::string> routingNames (const SimulationConfig& config)
{
    std::vector<std::string> names;
    for (const auto& device : config.routing.devices)
        names.push_back (device.name);
    return names;
}
} // namespace

// An empty command line has to be accepted and give the same two names, in the same order, to the
// device list, the CtlMon service's echo devices and routing.
TEST (SimulationArguments, WithoutDevicesTwoDefaultDevicesAreInEveryService)
{
    SimulationConfig config;
    std::string error;
    ASSERT_TRUE (parseSimulationArguments ({}, config, error)) << error;
    const std::vector<std::string> expected { "Tandi-8ch", "QVR-Mic" };
    EXPECT_EQ (config.devices, expected);
    EXPECT_EQ (config.ctlmon.echoDevices, expected);
    EXPECT_EQ (routingNames (config), expected);
    // The defaults are held to the same naming rule as names given with --device, which the parser
    // could otherwise skip for names of its own.
    for (const auto& name : expected)
        EXPECT_TRUE (isValidDeviceName (name)) << name;
    for (const auto& device : config.routing.devices)
        EXPECT_EQ (device.port, 0) << "each device on a free port of its own";
    EXPECT_EQ (config.manager.port, 8850);
    EXPECT_EQ (config.ctlmon.port, 8900);
}

// Mixes the switches of four services with two devices. --routing-channels stands before the first
// --device and --routing-silent after the last, yet both have to reach both devices: the position
// of a routing switch does not matter here.
TEST (SimulationArguments, ServiceSwitchesReachTheirServiceAndRoutingOnesEveryDevice)
{
    SimulationConfig config;
    std::string error;
    ASSERT_TRUE (parseSimulationArguments ({ "--routing-channels", "4", "--device", "b:7", "--manager-port", "0",
                                             "--ctlmon-port", "9000", "--device", "A-dev", "--routing-silent",
                                             "--mdns-ttl", "30", "--mdns-no-subtype", "--mdns-cmc-txt", "model=QVR",
                                             "--manager-interface", "velo0=02:00:00:00:00:01" },
                                           config, error))
        << error;
    EXPECT_EQ (config.devices, (std::vector<std::string> { "b:7", "A-dev" }));
    EXPECT_EQ (routingNames (config), config.devices) << "a ':' in a name is not a port";
    for (const auto& device : config.routing.devices)
    {
        EXPECT_EQ (device.port, 0);
        EXPECT_EQ (device.channels.size(), 4u) << device.name;
        EXPECT_TRUE (device.faults.silent) << device.name;
    }
    EXPECT_EQ (config.manager.port, 0);
    // An assertion, not an expectation, because the next line reads through the optional.
    ASSERT_TRUE (config.manager.interfaces.has_value());
    EXPECT_EQ (config.manager.interfaces->size(), 1u);
    EXPECT_EQ (config.ctlmon.port, 9000);
    EXPECT_EQ (config.ctlmon.echoDevices, config.devices);
    // The one --mdns-ttl value has to arrive in both lifetimes, the shared records' and the unique
    // ones'.
    EXPECT_EQ (config.mdns.responder.ttl_shared, 30u);
    EXPECT_EQ (config.mdns.responder.ttl_unique, 30u);
    EXPECT_FALSE (config.mdns.withSubtype);
    EXPECT_EQ (config.mdns.cmcTxt, (std::vector<std::string> { "model=QVR" }));
}

TEST (SimulationArguments, RefusedCommandLines)
{
    // The longest name accepted is 31 characters; the table adds one more to get the shortest that
    // is too long.
    const std::string longest (31, 'n');
    // The reason is a part of the expected message, not all of it. A service's complaint names the
    // switch without its prefix and puts the service in front: "--mdns-ttl 0" gives "mdns: bad
    // value for --ttl".
    struct Case
    {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        { { "--bogus" }, "unknown switch --bogus" },
        { { "stray" }, "unexpected argument stray" },
        { { "--device" }, "--device needs a name" },
        { { "--device", "" }, "not a device name" },
        { { "--device", longest + "x" }, "not a device name" },
        { { "--device", "a.b" }, "not a device name" },
        { { "--device", "a=b" }, "not a device name" },
        { { "--device", "a@b" }, "not a device name" },
        { { "--device", "X", "--device", "X" }, "device X given twice" },
        { { "--routing-device", "X" }, "routing: give devices with --device" },
        { { "--routing-bogus" }, "routing: unknown argument --bogus" },
        { { "--manager-port", "x" }, "manager: --port: not a number" },
        { { "--ctlmon-bogus" }, "ctlmon: unknown switch --bogus" },
        { { "--mdns-ttl", "0" }, "mdns: bad value for --ttl" },
        { { "--mdns-cmc-txt", "=value" }, "mdns: bad value for --cmc-txt" },
        { { "--mdns-arc-txt" }, "mdns: --arc-txt needs a value" },
        { { "--mdns-bogus" }, "mdns: unknown switch --bogus" },
    };
    for (const auto& c : cases)
    {
        // Fresh for every case, so neither settings nor an error text from the case before can
        // make this one pass.
        SimulationConfig config;
        std::string error;
        EXPECT_FALSE (parseSimulationArguments (c.arguments, config, error)) << c.reason;
        EXPECT_NE (error.find (c.reason), std::string::npos) << "got: " << error;
    }

    // The other side of the length limit: 31 characters are accepted, so the refusal above comes
    // from the 32nd.
    SimulationConfig config;
    std::string error;
    EXPECT_TRUE (parseSimulationArguments ({ "--device", longest }, config, error)) << error;
}

// Builds one device straight from options, without a command line, and checks that the port, the
// address and the options all end up in it.
TEST (SimulationArguments, MdnsDeviceCarriesTheRoutingPortAndAddress)
{
    MdnsOptions options;
    options.withSubtype = false;
    options.arcTxt = { "vrcp_vers=2.6.1" };
    sim_mdns_device device;
    std::string error;
    ASSERT_TRUE (makeMdnsDevice (options, "QVR-Mic", "127.0.0.2", 40123, device, error)) << error;
    EXPECT_STREQ (device.name, "QVR-Mic");
    EXPECT_EQ (device.arc_port, 40123);
    EXPECT_EQ (device.address[3], 2);
    EXPECT_FALSE (device.with_subtype);
    // Searches all entries, since the test does not depend on where the entry stands among the
    // defaults.
    bool replaced = false;
    for (size_t i = 0; i < device.arc_txt.count; ++i)
        replaced |= std::string (device.arc_txt.entries[i]) == "vrcp_vers=2.6.1";
    EXPECT_TRUE (replaced);

    // A host name is refused even though it would resolve: the address has to be dotted IPv4 text.
    EXPECT_FALSE (makeMdnsDevice (options, "QVR-Mic", "localhost", 40123, device, error));
    EXPECT_NE (error.find ("not an IPv4 address"), std::string::npos);
}
