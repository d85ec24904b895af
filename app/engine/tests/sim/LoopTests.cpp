// Test thread: the engine's event-loop pass against brolix-sim. Flag tests run
// passes on the test thread (marked as the loop thread) so that what one pass
// consumes is exact; the others run the loop on a thread of its own, the way
// the window does, and look at the engine from outside.
#include "EngineLoopFixture.h"

#include "engine/protocol/ParameterEncoding.h"
#include "engine/tests/SameOnTheDevice.h"

#include <atomic>
#include <cstdio>
#include <set>

using namespace enginesim;

namespace
{
    std::string setParameterHex (uint8_t id, uint8_t value)
    {
        char text[17];
        std::snprintf (text, sizeof text, "000b000200%02x00%02x", id, value);
        std::string hex = text;
        hex.append (2 * 1028 - hex.size(), '0');
        return hex;
    }

    const std::vector<std::string> threeModels { "--device", "Plindar-Amb", "--model", "plindar",
                                                 "--device", "QVR-Mic",     "--model", "qvr",
                                                 "--device", "Tandi-8ch",   "--model", "tandi" };
} // namespace

TEST_F (EngineLoop, TheThreadStartsTheEngineAndListsTheDefaultDevices)
{
    startSimWithDevices ({});
    values.deviceName.set ("Tandi-8ch");
    startThread();
    ASSERT_TRUE (waitFor ([&] { return hasDevices ({ "Plindar-Amb", "QVR-Mic", "Tandi-8ch" }); }));
    ASSERT_TRUE (waitFor ([&] {
        for (const auto& name : engine.getDeviceNames())
            if (engine.getDeviceRecord (name).model == DeviceModel::unknown)
                return false;
        return true;
    }));
    const DeviceRecord plindar = engine.getDeviceRecord ("Plindar-Amb");
    EXPECT_EQ (plindar.model, DeviceModel::plindarVelo);
    EXPECT_EQ (plindar.firmwareMajor, 3);
    EXPECT_EQ (plindar.firmwareMinor, 9);
    EXPECT_EQ (plindar.sampleRate, 48000u);
    EXPECT_NE (plindar.macAddress, "00:00:00:00:00:00");
    EXPECT_NE (plindar.mode, DeviceMode::none) << "the full state came back";
    EXPECT_EQ (engine.getDeviceRecord ("QVR-Mic").model, DeviceModel::qvrVelo);
    // The selected device's transmit-channel names come with the 100 ms poll.
    EXPECT_TRUE (waitFor ([&] { return ! engine.getDeviceRecord ("Tandi-8ch").txChannelNames[7].empty(); }));
    EXPECT_TRUE (engine.getDeviceState().deviceListChanged.load() != 0);
}

TEST_F (EngineLoop, ADeviceThatLeavesIsDroppedAndOneThatReturnsIsQueriedAgain)
{
    startSimWithDevices (threeModels);
    startThread();
    ASSERT_TRUE (waitFor ([&] { return hasDevices ({ "Plindar-Amb", "QVR-Mic", "Tandi-8ch" }); }));
    ASSERT_TRUE (simDid ("leave QVR-Mic"));
    EXPECT_TRUE (waitFor ([&] { return hasDevices ({ "Plindar-Amb", "Tandi-8ch" }); }));
    ASSERT_TRUE (simDid ("return QVR-Mic"));
    EXPECT_TRUE (waitFor ([&] {
        return hasDevices ({ "Plindar-Amb", "QVR-Mic", "Tandi-8ch" })
               && engine.getDeviceRecord ("QVR-Mic").model == DeviceModel::qvrVelo;
    })) <<
        [&] {
            std::string all;
            for (auto& l : logLines())
                all += l + "\n";
            return all;
        }();
}

TEST_F (EngineLoop, EachFlagSendsItsParameterWithTheNewestValue)
{
    startSimWithDevices ({ "--device", "Plindar-Amb", "--model", "plindar" });
    ASSERT_TRUE (startEngineWithDevices (1));
    values.deviceName.set ("Plindar-Amb");
    struct Case
    {
        const char* what;
        std::function<void()> store;
        int flag;
        uint8_t id;
        uint8_t value;
    } cases[] = {
        { "main gain 3.5 dB", [&] { values.mainGain = 3.5f; }, RequestFlags::mainGain, 4, 12 },
        { "main gain -12 dB", [&] { values.mainGain = -12.0f; }, RequestFlags::mainGain, 4, 0 },
        { "rotation -90", [&] { values.rotation = -90.0f; }, RequestFlags::rotation, 34, 135 },
        { "roll -0.5", [&] { values.roll = -0.5f; }, RequestFlags::roll, 36, 180 },
        { "mode surround", [&] { values.mode = DeviceMode::surround; }, RequestFlags::mode, 19, 4 },
        { "orientation 3", [&] { values.orientation = 3; }, RequestFlags::orientation, 29, 3 },
        { "pattern 40", [&] { values.pattern = 40.4f; }, RequestFlags::pattern, 30, 40 },
        { "leds",
          [&] {
              values.networkLeds = true;
              values.uiLeds = true;
          },
          RequestFlags::leds,
          69,
          1 },
        { "brightness 128.9", [&] { values.brightness = 128.9f; }, RequestFlags::brightness, 70, 128 },
        { "ambisonic FuMa", [&] { values.ambisonicFuMa = 1; }, RequestFlags::ambisonicFuMa, 71, 1 },
        { "calibration trim 2.96",
          [&] { values.calibrationTrim[1] = 2.96f; },
          RequestFlags::calibrationTrim (1),
          21,
          60 },
        { "channel gain 54 linked",
          [&] {
              values.channelGain[0] = 54.0f;
              values.channelLinked[0] = true;
          },
          RequestFlags::channelGain (0),
          5,
          0xFE },
        { "48 V and mute of a pair",
          [&] {
              values.phantomPower[2] = true;
              values.channelMute[3] = true;
          },
          RequestFlags::channelPair (1),
          14,
          0x31 },
        { "high-pass choice 2", [&] { values.highPass[4] = 2; }, RequestFlags::highPass (4), 41, 120 },
        { "trim 0", [&] { values.trim[7] = 0.0f; }, RequestFlags::trim (7), 68, 30 },
        { "tilt 180", [&] { values.tilt = 180.0f; }, RequestFlags::tilt, 35, 90 },
        { "make-up gain 6.5", [&] { values.makeUpGain = 6.5f; }, RequestFlags::makeUpGain, 32, 7 },
        { "output layout 7", [&] { values.outputLayout = 7; }, RequestFlags::outputLayout, 33, 0 },
        { "polarity inverted",
          [&] { values.polarityInverted[2] = true; },
          RequestFlags::polarityInverted (2),
          47,
          180 },
        { "limiter on", [&] { values.limiter[5] = true; }, RequestFlags::limiter (5), 58, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.store();
        flags.raise (c.flag);
        loop.runPass();
        EXPECT_FALSE (flags.isRaised (c.flag));
        EXPECT_EQ (received ("Plindar-Amb", "TarrowAu", "000b0002"), setParameterHex (c.id, c.value));
    }

    // Ten changes between two passes: one request with the last value.
    for (int i = 0; i < 10; ++i)
    {
        values.width = (float) (10 * i);
        flags.raise (RequestFlags::width);
    }
    const size_t before = sim.count ("rx: Plindar-Amb TarrowAu ffff 000b");
    loop.runPass();
    EXPECT_EQ (received ("Plindar-Amb", "TarrowAu", "000b0002"), setParameterHex (31, 90));
    EXPECT_TRUE (runUntil (
        [&] {
            return DeviceValue::heldAs (
                ParameterEncoding::encodeRounded, engine.getDeviceRecord ("Plindar-Amb").width, 90);
        },
        5s));
    EXPECT_EQ (sim.count ("rx: Plindar-Amb TarrowAu ffff 000b"), before + 1);

    // The pad flag sends nothing; the level flag follows the device's mode.
    flags.raise (RequestFlags::pad);
    values.level = 24.0f;
    flags.raise (RequestFlags::level);
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("Plindar-Amb").mode == DeviceMode::surround; }));
    flags.raise (RequestFlags::level);
    loop.runPass();
    EXPECT_FALSE (flags.isRaised (RequestFlags::pad));
    EXPECT_FALSE (flags.isRaised (RequestFlags::level));
    EXPECT_EQ (sim.count ("rx: Plindar-Amb TarrowAu ffff 000b"), before + 1) << "surround mode has no level";
}

TEST_F (EngineLoop, ATransmitChannelRenameReachesTheRoutingDevice)
{
    startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr" });
    ASSERT_TRUE (startEngineWithDevices (1));
    values.deviceName.set ("QVR-Mic");
    ASSERT_TRUE (passUntil ([&] { return ! engine.getDeviceRecord ("QVR-Mic").txChannelNames[3].empty(); }));
    values.txChannelRenames.add ({ "QVR-Mic", 1, "Vox" });
    flags.raise (RequestFlags::txChannelName (1));
    // The QVR has four transmit channels: a name for the seventh goes nowhere.
    values.txChannelRenames.add ({ "QVR-Mic", 6, "Nowhere" });
    flags.raise (RequestFlags::txChannelName (6));
    EXPECT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").txChannelNames[1] == "Vox"; }));
    EXPECT_FALSE (flags.isRaised (RequestFlags::txChannelName (6)));
    EXPECT_TRUE (engine.getDeviceRecord ("QVR-Mic").txChannelNames[6].empty());
    EXPECT_EQ (logCount (": Could not rename channel 7 of QVR-Mic"), 1u);
}

// The selected device's routing side falls silent between two refreshes,
// which may be minutes apart (or never come while the browse is unchanged).
// Its names poll finds the link dead, and the device no longer counts as
// answering, as after a refresh's unanswered ping: the window stops listing it
// and showing its controls. The other device is left as it was.
TEST_F (EngineLoop, ASelectedDeviceWhoseRoutingSideFallsSilentNoLongerCountsAsAnswering)
{
    startSimWithDevices ({ "--device", "Tandi-A", "--model", "tandi", "--device", "Tandi-B", "--model", "tandi" });
    ASSERT_TRUE (startEngineWithDevices (2));
    engine.getDeviceState().rediscoverRequested.store (0);
    values.deviceName.set ("Tandi-A");
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("Tandi-A").txChannelNames[7] == "08"; }));
    ASSERT_EQ (engine.getDeviceRecord ("Tandi-A").heard, 1);
    ASSERT_EQ (engine.getDeviceRecord ("Tandi-B").heard, 1);
    const auto refreshes = logCount (": Refreshing connected device list");

    ASSERT_TRUE (simDid ("fault Tandi-A no-ping"));
    EXPECT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("Tandi-A").heard == 0; }))
        << logCount (": Error updating tx channels") << " failed name polls left it answering";
    EXPECT_EQ (logCount (": Refreshing connected device list"), refreshes) << "a refresh found it, not the poll";
    EXPECT_EQ (engine.getDeviceRecord ("Tandi-B").heard, 1);
}

TEST_F (EngineLoop, TheTemperatureFlagAppendsALinePerPolledDevice)
{
    startSimWithDevices ({ "--device", "Tandi-8ch", "--model", "tandi" });
    ASSERT_TRUE (startEngineWithDevices (1));
    ASSERT_TRUE (logFolder.createDirectory());
    const juce::File file = TemperatureLogFile::fileFor (logFolder, "Tandi-8ch");
    ASSERT_TRUE (file.replaceWithText ("earlier line\n"));
    temperatureLogger.addDevice ("Tandi-8ch");

    flags.raise (RequestFlags::temperatureLog);
    loop.runPass();
    EXPECT_FALSE (flags.isRaised (RequestFlags::temperatureLog));
    juce::StringArray lines;
    file.readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "earlier line");
    EXPECT_TRUE (lines[1].endsWith (": Status: 0x0; Digital temp: 45; Analog temp: 38; Aux temp: 33")) << lines[1];

    ASSERT_TRUE (simDid ("temps Tandi-8ch 30 80 72 64"));
    flags.raise (RequestFlags::temperatureLog);
    loop.runPass();
    EXPECT_TRUE (logHas (": Temperature Alert!\nDevice: Tandi-8ch\nStatus: 0x1e\nDigital temp code: 0x50"));
}

// A device that has left gets no line of made-up readings; the round says
// which devices it skipped, and the devices still there get their lines.
TEST_F (EngineLoop, ADeviceThatLeftGetsNoTemperatureLine)
{
    startSimWithDevices (
        { "--device", "Tandi-8ch", "--model", "tandi", "--device", "Plindar-Amb", "--model", "plindar" });
    ASSERT_TRUE (startEngineWithDevices (2));
    temperatureLogger.addDevice ("Plindar-Amb");
    temperatureLogger.addDevice ("Tandi-8ch");
    const auto linesOf = [this] (const std::string& name) {
        juce::StringArray lines;
        TemperatureLogFile::fileFor (logFolder, name).readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    };

    flags.raise (RequestFlags::temperatureLog);
    loop.runPass();
    ASSERT_EQ (linesOf ("Plindar-Amb").size(), 1);
    ASSERT_EQ (linesOf ("Tandi-8ch").size(), 1);
    EXPECT_FALSE (logHas (": Temperature log: no readings of"));

    ASSERT_TRUE (simDid ("leave Plindar-Amb"));
    ASSERT_TRUE (passUntil ([&] { return ! engine.hasDevice ("Plindar-Amb"); }));

    flags.raise (RequestFlags::temperatureLog);
    loop.runPass();
    EXPECT_EQ (linesOf ("Plindar-Amb").size(), 1) << "no line of invented values";
    const auto tandi = linesOf ("Tandi-8ch");
    ASSERT_EQ (tandi.size(), 2);
    EXPECT_TRUE (tandi[1].endsWith (": Status: 0x0; Digital temp: 45; Analog temp: 38; Aux temp: 33")) << tandi[1];
    EXPECT_EQ (logCount (": Temperature log: no readings of \"Plindar-Amb\"; no line written"), 1u);
}

TEST_F (EngineLoop, MoreFlagsThanRequestSlotsAreKeptForALaterPass)
{
    startSimWithDevices ({ "--device", "Tandi-8ch", "--model", "tandi" });
    ASSERT_TRUE (startEngineWithDevices (1));
    values.deviceName.set ("Tandi-8ch");
    // The service stops answering: every request holds its slot, and the
    // client has ten.
    ASSERT_TRUE (simDid ("ctlmon silence on"));
    for (int c = 0; c < RequestFlags::numChannels; ++c)
    {
        flags.raise (RequestFlags::trim (c));
        flags.raise (RequestFlags::limiter (c));
    }
    loop.runPass();
    int kept = 0;
    for (int c = 0; c < RequestFlags::numChannels; ++c)
        kept +=
            (flags.isRaised (RequestFlags::trim (c)) ? 1 : 0) + (flags.isRaised (RequestFlags::limiter (c)) ? 1 : 0);
    EXPECT_EQ (kept, 16 - CTLMON_CLIENT_REQUEST_SLOTS);
    EXPECT_TRUE (logHas ("NOBUFS"));
    // A send that failed here, before reaching the service, names its device.
    EXPECT_EQ (logCount (": Error sending vendor specific control message (request) to Tandi-8ch: "),
               logCount (": Error sending vendor specific control message (request) to "));
    EXPECT_GT (logCount (": Error sending vendor specific control message (request) to Tandi-8ch: "), 0u);
}

// A request the window made for a device of its own (a value typed into a
// field it kept open while that device went away) goes there, whatever is
// selected when the loop sends it; the device is named for that request only,
// and one kept for a later pass keeps it.
TEST_F (EngineLoop, ARequestMadeForADeviceOfItsOwnGoesThereWhateverIsSelected)
{
    startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr", "--device", "Plindar-Amb", "--model", "plindar" });
    ASSERT_TRUE (startEngineWithDevices (2));
    values.deviceName.set ("Plindar-Amb");
    const std::string toPlindar = "rx: Plindar-Amb TarrowAu ffff 000b0002";

    values.mainGain = 3.5f;
    values.requestDevices.set (RequestFlags::mainGain, "QVR-Mic");
    flags.raise (RequestFlags::mainGain);
    loop.runPass();
    EXPECT_EQ (received ("QVR-Mic", "TarrowAu", "000b0002"), setParameterHex (4, 12));
    ASSERT_TRUE (simCaughtUp());
    EXPECT_EQ (sim.count (toPlindar), 0u) << "the selected device took the other's request";

    flags.raise (RequestFlags::mainGain);
    loop.runPass();
    EXPECT_EQ (received ("Plindar-Amb", "TarrowAu", "000b0002"), setParameterHex (4, 12))
        << "a later request without a device of its own goes to the selection";

    // No free request slot: the flags kept for a later pass keep their device.
    ASSERT_TRUE (simDid ("ctlmon silence on"));
    for (int c = 0; c < RequestFlags::numChannels; ++c)
        for (const int flag : { RequestFlags::trim (c), RequestFlags::limiter (c) })
        {
            values.requestDevices.set (flag, "QVR-Mic");
            flags.raise (flag);
        }
    loop.runPass();
    int kept = 0;
    for (int c = 0; c < RequestFlags::numChannels; ++c)
        for (const int flag : { RequestFlags::trim (c), RequestFlags::limiter (c) })
            if (flags.isRaised (flag))
            {
                ++kept;
                EXPECT_EQ (values.requestDevices.take (flag), "QVR-Mic");
            }
    // At least the flags beyond the client's slots (one of the requests
    // above may still hold a slot if its answer is late).
    EXPECT_GE (kept, 16 - CTLMON_CLIENT_REQUEST_SLOTS);
}

TEST_F (EngineLoop, SaveResetMuteAndLevelFlags)
{
    startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr" });
    ASSERT_TRUE (startEngineWithDevices (1));
    values.deviceName.set ("QVR-Mic");
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").mode == DeviceMode::unprocessed; }));

    flags.raise (RequestFlags::saveSettings);
    loop.runPass();
    EXPECT_EQ (received ("QVR-Mic", "TarrowAu", "000c0002").substr (0, 16), "000c000200000001");
    flags.raise (RequestFlags::resetSettings);
    loop.runPass();
    EXPECT_EQ (received ("QVR-Mic", "TarrowAu", "000c0002").substr (0, 16), "000c000200000002");

    // Mute sends the state asked for.
    values.muted = true;
    flags.raise (RequestFlags::muted);
    loop.runPass();
    EXPECT_EQ (received ("QVR-Mic", "TarrowAu", "000b0002"), setParameterHex (4, 128));
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").muted == 1; }));
    values.muted = false;
    flags.raise (RequestFlags::muted);
    loop.runPass();
    EXPECT_EQ (received ("QVR-Mic", "TarrowAu", "000b0002"), setParameterHex (4, 64));

    // In the unprocessed mode the level is parameter 17, sent negated.
    values.level = 24.0f;
    flags.raise (RequestFlags::level);
    loop.runPass();
    EXPECT_EQ (received ("QVR-Mic", "TarrowAu", "000b0002"), setParameterHex (17, 232));
    EXPECT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").levelUnprocessed == 24.0f; }));

    flags.raise (RequestFlags::calibrationSave);
    loop.runPass();
    EXPECT_EQ (received ("QVR-Mic", "TarrowAu", "000b0002"), setParameterHex (28, 1));
}

TEST_F (EngineLoop, AutomaticRefreshesAreSpacedAndTheImmediateOneIsNot)
{
    // A device whose routing side never answers stays unknown (model 0); a
    // window that asks for a refresh whenever it sees one must not start one
    // on every pass. Such a refresh lasts about 0.6 s (two opens that time
    // out); spaced, they come 2 s, then 4 s, then 8 s apart.
    startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr", "--fault", "no-ping" });
    startThread();
    ASSERT_TRUE (waitFor ([&] { return logHas (": Timeout of QVR-Mic while waiting for ping."); }, 20s));
    const size_t first = logCount (": Refreshing connected device list");
    keepAskingForRefreshes (6s);
    const size_t automatic = logCount (": Refreshing connected device list") - first;
    EXPECT_GE (automatic, 1u);
    EXPECT_LE (automatic, 3u) << "unspaced, a refresh would follow every 0.6 s";

    // The user's command does not wait for the spacing.
    const size_t beforeImmediate = logCount (": Refreshing connected device list");
    loop.requestImmediateRefresh();
    EXPECT_TRUE (waitFor ([&] { return logCount (": Refreshing connected device list") > beforeImmediate; }, 3s));
}

TEST_F (EngineLoop, ADeviceThatReturnsIsListedSoonWhateverTheSpacingHasGrownTo)
{
    // QVR-Mic never answers pings, so refreshes asked for automatically leave
    // the list as it was and come further and further apart: about 2.6 s,
    // then 4.6 s, then 8.6 s after each other. Plindar-Amb returning half-way
    // through such a gap must not wait for the end of it.
    startSimWithDevices ({ "--device",
                           "QVR-Mic",
                           "--model",
                           "qvr",
                           "--fault",
                           "no-ping",
                           "--device",
                           "Plindar-Amb",
                           "--model",
                           "plindar" });
    startThread();
    ASSERT_TRUE (waitFor (
        [&] {
            return hasDevices ({ "Plindar-Amb", "QVR-Mic" }) && logHas (": Timeout of QVR-Mic while waiting for ping.");
        },
        20s));
    ASSERT_TRUE (simDid ("leave Plindar-Amb"));
    ASSERT_TRUE (waitFor ([&] { return hasDevices ({ "QVR-Mic" }); }));

    keepAskingForRefreshes (8500ms);
    ASSERT_TRUE (simDid ("return Plindar-Amb"));
    EXPECT_TRUE (waitFor (
        [&] {
            return hasDevices ({ "Plindar-Amb", "QVR-Mic" });
        },
        5s))
        << "the next spaced refresh was still about 7 s away";
}

TEST_F (EngineLoop, AChangeMadeAsSoonAsADeviceIsListedReachesIt)
{
    // What the window does when the device shows up: select it (metering
    // follows the selection) and change a control at once, while the
    // refresh that listed it may still be querying.
    startSimWithDevices (threeModels);
    startThread();
    ASSERT_TRUE (waitFor ([&] { return engine.getDeviceRecord ("Plindar-Amb").name == "Plindar-Amb"; }, 1ms * 20000));
    values.deviceName.set ("Plindar-Amb");
    engine.requestMeteringDevice ("Plindar-Amb");
    values.muted = true;
    flags.raise (RequestFlags::muted);
    engine.wake();
    EXPECT_EQ (received ("Plindar-Amb", "TarrowAu", "000b0002", 10s), setParameterHex (4, 128)) << [&] {
        std::string all;
        for (auto& l : logLines())
            all += l + "\n";
        return all;
    }();
}
