// The simulator program's command line: devices in every service, and each
// service's switches reaching that service alone.
#include <gtest/gtest.h>

#include "Arguments.h"

#include <set>

using namespace sim::program;
using sim::devices::FirmwareVersion;
using sim::devices::Model;

namespace
{
// Reads the names from the routing side in their stored order, so a comparison with deviceNames()
// shows that both lists hold the same devices at the same positions.
std::vector<std::string> routingNames (const SimulationConfig& config)
{
    std::vector<std::string> names;
    for (const auto& device : config.routing.devices)
        names.push_back (device.name);
    return names;
}
} // namespace

// The three default devices have to appear in the device list and in routing in the same order,
// because the checks below use one index for both lists.
TEST (SimulationArguments, WithoutDevicesOneDeviceOfEachModelIsInEveryService)
{
    SimulationConfig config;
    std::string error;
    ASSERT_TRUE (parseSimulationArguments ({}, config, error)) << error;
    const std::vector<std::string> expected { "Plindar-Amb", "QVR-Mic", "Tandi-8ch" };
    EXPECT_EQ (config.deviceNames(), expected);
    EXPECT_EQ (routingNames (config), expected);
    // These two arrays run parallel to expected: index 1 is QVR-Mic, which has to be a qvr with 4
    // channels, while its neighbours have 8.
    const Model models[] = { Model::plindar, Model::qvr, Model::tandi };
    const size_t channels[] = { 8, 4, 8 };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_TRUE (isValidDeviceName (expected[i])) << expected[i];
        EXPECT_EQ (config.devices[i].settings.model, models[i]) << expected[i];
        EXPECT_EQ (config.routing.devices[i].channels.size(), channels[i]) << expected[i];
        EXPECT_EQ (config.routing.devices[i].port, 0) << "each device on a free port of its own";
    }
    // The simulated devices are kept in config.devices and do not also appear as the CtlMon
    // service's own echo devices.
    EXPECT_TRUE (config.ctlmon.echoDevices.empty());
    EXPECT_EQ (config.manager.port, 8850);
    EXPECT_EQ (config.ctlmon.port, 8900);
}

// One command line carries switches for every service, in mixed order, and each value is then
// looked up in the part of the configuration it belongs to. The routing switches stand on both
// sides of the --device arguments and still apply to both devices.
TEST (SimulationArguments, ServiceSwitchesReachTheirServiceAndRoutingOnesEveryDevice)
{
    SimulationConfig config;
    std::string error;
    ASSERT_TRUE (parseSimulationArguments ({ "--routing-channels",
                                             "4",
                                             "--device",
                                             "b:7",
                                             "--manager-port",
                                             "0",
                                             "--ctlmon-port",
                                             "9000",
                                             "--device",
                                             "A-dev",
                                             "--routing-silent",
                                             "--mdns-ttl",
                                             "30",
                                             "--mdns-no-subtype",
                                             "--mdns-cmc-txt",
                                             "model=QVR",
                                             "--manager-interface",
                                             "velo0=02:00:00:00:00:01" },
                                           config,
                                           error))
        << error;
    EXPECT_EQ (config.deviceNames(), (std::vector<std::string> { "b:7", "A-dev" }));
    EXPECT_EQ (routingNames (config), config.deviceNames()) << "a ':' in a name is not a port";
    for (const auto& device : config.routing.devices)
    {
        EXPECT_EQ (device.port, 0);
        // The first device is the telling one: without a model it would take plindar and its 8
        // channels, so 4 shows that --routing-channels overrides the model's count.
        EXPECT_EQ (device.channels.size(), 4u) << device.name;
        EXPECT_TRUE (device.faults.silent) << device.name;
    }
    EXPECT_EQ (config.manager.port, 0);
    // Stops the test here if the list was not set, because the next line dereferences it.
    ASSERT_TRUE (config.manager.interfaces.has_value());
    EXPECT_EQ (config.manager.interfaces->size(), 1u);
    EXPECT_EQ (config.ctlmon.port, 9000);
    // A single --mdns-ttl sets both lifetimes, so both are checked against 30.
    EXPECT_EQ (config.mdns.responder.ttlShared, 30u);
    EXPECT_EQ (config.mdns.responder.ttlUnique, 30u);
    EXPECT_FALSE (config.mdns.withSubtype);
    EXPECT_EQ (config.mdns.cmcTxt, (std::vector<std::string> { "model=QVR" }));
}

// Switches before the first --device apply to every device, those after a
// --device to it alone, which wins.
TEST (SimulationArguments, DeviceSwitchesApplyToAllBeforeTheFirstDeviceAndToOneAfterIt)
{
    // A, B and C each get switches of their own after the shared --sample-rate and --fault. The
    // checks look both for values that must arrive and for values that must not spill over to a
    // neighbour.
    SimulationConfig config;
    std::string error;
    ASSERT_TRUE (parseSimulationArguments ({ "--sample-rate",
                                             "96000",
                                             "--fault",
                                             "slow=200",
                                             "--device",
                                             "A",
                                             "--model",
                                             "tandi",
                                             "--firmware",
                                             "4.1",
                                             "--lock",
                                             "1",
                                             "--device",
                                             "B",
                                             "--sample-rate",
                                             "44100",
                                             "--meters",
                                             "2",
                                             "--fault",
                                             "no-answer=7",
                                             "--device",
                                             "C",
                                             "--factory-firmware",
                                             "1.0",
                                             "--restart-ms",
                                             "100",
                                             "--mac",
                                             "00:11:22:33:0a:10",
                                             "--ip",
                                             "10.0.0.9",
                                             "--pull-up",
                                             "2",
                                             "--clock",
                                             "1",
                                             "--encoding",
                                             "32",
                                             "--meter-ms",
                                             "20" },
                                           config,
                                           error))
        << error;
    // The references below index the list, so a wrong count has to end the test first.
    ASSERT_EQ (config.devices.size(), 3u);
    const auto& a = config.devices[0].settings;
    const auto& b = config.devices[1].settings;
    const auto& c = config.devices[2].settings;
    // A names its model and does not use up a turn: B, the second device, still gets the first
    // model in the cycle, and C the next.
    EXPECT_EQ (a.model, Model::tandi);
    EXPECT_EQ (b.model, Model::plindar) << "devices without a model take the models in turn";
    EXPECT_EQ (c.model, Model::qvr);
    EXPECT_EQ (a.firmware, (FirmwareVersion { 4, 1 }));
    // The default version, which shows that the 4.1 given after A stayed with A.
    EXPECT_EQ (b.firmware, (FirmwareVersion { 3, 9 }));
    EXPECT_TRUE (a.locked);
    EXPECT_FALSE (b.locked);
    // The shared 96000 reaches A and C, while B's own 44100 replaces it for B alone.
    EXPECT_EQ (a.sampleRate, 96000u);
    EXPECT_EQ (b.sampleRate, 44100u);
    EXPECT_EQ (c.sampleRate, 96000u);
    EXPECT_EQ (b.meters, 2);
    // Comes from the shared "slow=200", which stands before A and is not repeated there.
    EXPECT_EQ (a.faults.replyDelay.count(), 200);
    EXPECT_EQ (b.faults.silentCodes, (std::set<uint16_t> { 7 }));
    // B's "no-answer=7" must not reach A, although both started from the same shared switches.
    EXPECT_TRUE (a.faults.silentCodes.empty());
    EXPECT_EQ (c.factoryFirmware, (FirmwareVersion { 1, 0 }));
    EXPECT_EQ (c.restartTime.count(), 100);
    // Hexadecimal pairs in the order they are written; 0a and 10 are the bytes 10 and 16, not
    // decimal numbers.
    EXPECT_EQ (c.mac, (std::array<uint8_t, 6> { 0x00, 0x11, 0x22, 0x33, 0x0a, 0x10 }));
    EXPECT_EQ (c.ip, (std::array<uint8_t, 4> { 10, 0, 0, 9 }));
    EXPECT_EQ (c.pullUp, 2u);
    EXPECT_EQ (c.clockState, 1);
    EXPECT_EQ (c.encoding, 32);
    // --meter-ms stands after C but belongs to the whole simulation: there is one interval, kept
    // beside the devices and not in C's settings.
    EXPECT_EQ (config.meterInterval.count(), 20);
    // With no --routing-channels given, the channel count follows the model: 8 for A, a tandi, and
    // 4 for C, a qvr.
    EXPECT_EQ (config.routing.devices[0].channels.size(), 8u);
    EXPECT_EQ (config.routing.devices[2].channels.size(), 4u);
}

// Generated names join the model and a running number. The models repeat every three devices, so
// number 32, at index 31, has 31 % 3 = 1 and is a QVR like number 2.
TEST (SimulationArguments, GeneratedDevicesMixTheModelsWithHardwareNumbersOfTheirOwn)
{
    SimulationConfig config;
    std::string error;
    ASSERT_TRUE (parseSimulationArguments ({ "--devices", "32" }, config, error)) << error;
    ASSERT_EQ (config.devices.size(), 32u);
    EXPECT_EQ (config.devices[0].name, "Plindar-01");
    EXPECT_EQ (config.devices[1].name, "QVR-02");
    EXPECT_EQ (config.devices[2].name, "Tandi-03");
    EXPECT_EQ (config.devices[31].name, "QVR-32");
    // A set drops duplicates, so its final size tells how many different addresses were handed
    // out.
    std::set<std::array<uint8_t, 6>> macs;
    for (const auto& device : config.devices)
    {
        EXPECT_TRUE (isValidDeviceName (device.name));
        macs.insert (device.settings.mac);
        // The last two address bytes read as one number, high byte first: 0a 10 gives 10 * 256 +
        // 16 = 2576, which lies in the tandi range. The ranges for tandi and for the other models
        // meet at 2559 and 2560 without overlapping, so the number has to fit the model.
        const int hardware = (device.settings.mac[4] << 8) | device.settings.mac[5];
        if (device.settings.model == Model::tandi)
            EXPECT_TRUE (hardware >= 2560 && hardware <= 4095) << device.name;
        else
            EXPECT_TRUE (hardware >= 215 && hardware <= 2559) << device.name;
    }
    // Fewer than 32 would mean that two devices share an address.
    EXPECT_EQ (macs.size(), 32u);

    // A named device comes before the generated ones even when --devices stands first on the
    // command line. It does not take a number either: the generated names still begin at 01. The
    // shared --model covers both kinds, so no model cycle shows in the names.
    SimulationConfig same;
    ASSERT_TRUE (parseSimulationArguments ({ "--model", "qvr", "--devices", "2", "--device", "Extra" }, same, error));
    EXPECT_EQ (same.deviceNames(), (std::vector<std::string> { "Extra", "QVR-01", "QVR-02" }));
    EXPECT_EQ (same.devices[0].settings.model, Model::qvr);
}

TEST (SimulationArguments, RefusedCommandLines)
{
    // At the limit of 31 characters; with one more appended it becomes a case to refuse.
    const std::string longest (31, 'n');
    // Each reason is the part of the message that has to appear. A bad value after a --device
    // carries that device's name, as in "A: firmware takes MAJOR.MINOR", while the same kind of
    // mistake in a shared switch has no device to name. The values include near misses on purpose,
    // such as a minor version of 256, a --devices count of 0 and a --meter-ms just under its
    // range.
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
        { { "--model", "x" }, "--model takes plindar, qvr or tandi" },
        { { "--device", "A", "--firmware", "3" }, "A: firmware takes MAJOR.MINOR" },
        { { "--firmware", "3.256" }, "firmware takes MAJOR.MINOR" },
        { { "--sample-rate" }, "--sample-rate needs a value" },
        { { "--lock", "2" }, "lock takes 0 or 1" },
        { { "--fault", "bogus" }, "unknown fault bogus" },
        { { "--fault", "slow" }, "slow needs a value" },
        { { "--fault", "no-answer=x7" }, "no-answer takes" },
        { { "--fault", "malformed=long" }, "malformed takes short, code or kind" },
        { { "--fault", "clamp=4:x" }, "clamp takes ID:MAX" },
        { { "--devices", "0" }, "--devices takes 1 to 999" },
        { { "--meter-ms", "1" }, "--meter-ms takes 10 to 10000" },
        { { "--mac", "00:11:22" }, "mac takes six" },
    };
    for (const auto& c : cases)
    {
        // New for every case, because a refused command line may already have changed part of the
        // configuration.
        SimulationConfig config;
        std::string error;
        EXPECT_FALSE (parseSimulationArguments (c.arguments, config, error)) << c.reason;
        // Looks for the reason anywhere in the text, so a service or device name in front of it
        // does not matter. The full message is printed on failure.
        EXPECT_NE (error.find (c.reason), std::string::npos) << "got: " << error;
    }

    // Proves that the limit itself is allowed, so the 32-character case above fails for its length
    // and not for its letters.
    SimulationConfig config;
    std::string error;
    EXPECT_TRUE (parseSimulationArguments ({ "--device", longest }, config, error)) << error;
}

// Calls makeMdnsDevice directly with options set by hand, which keeps a parsing mistake from
// hiding a mistake in how the device is built.
TEST (SimulationArguments, MdnsDeviceCarriesTheRoutingPortAndAddress)
{
    MdnsOptions options;
    options.withSubtype = false;
    options.arcTxt = { "vrcp_vers=2.6.1" };
    sim::mdns::Device device;
    std::string error;
    ASSERT_TRUE (makeMdnsDevice (options, "QVR-Mic", "127.0.0.2", 40123, device, error)) << error;
    EXPECT_EQ (device.name, "QVR-Mic");
    EXPECT_EQ (device.arcPort, 40123);
    EXPECT_EQ (device.address[3], 2);
    EXPECT_FALSE (device.withSubtype);
    // Only presence counts: the entry may stand anywhere among the defaults the device starts
    // with.
    bool replaced = false;
    for (const std::string& entry : device.arcTxt.entries())
        replaced |= entry == "vrcp_vers=2.6.1";
    EXPECT_TRUE (replaced);

    // The name is valid, so the refusal has to come from the address: inet_pton takes dotted text
    // and resolves no host names. The device still holds values from the call above, so only the
    // result and the error are checked.
    EXPECT_FALSE (makeMdnsDevice (options, "QVR-Mic", "localhost", 40123, device, error));
    EXPECT_NE (error.find ("not an IPv4 address"), std::string::npos);
}
