// Test thread (the engine's loop runs on it): requests against brolix-sim's
// devices. What a device received is read back from the simulator's "rx:"
// lines; what it answered must show in the engine's record.
#include "EngineSimFixture.h"
#include "engine/protocol/ParameterEncoding.h"
#include "engine/protocol/StatusParser.h"
#include "engine/tests/SameOnTheDevice.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>

using namespace enginesim;
using DeviceValue::heldAs;
using DeviceValue::sameOnTheDevice;
using ParameterEncoding::encodeAngle;
using ParameterEncoding::encodeChannelGain;
using ParameterEncoding::encodeMainGain;
using ParameterEncoding::encodeTrim;

namespace
{
    // Gives two lowercase digits, padded with a zero, so that 11 becomes "0b". Expected bodies are
    // compared as text, and a one-digit byte would shift everything after it.
    std::string hexByte (uint8_t b)
    {
        // Two digits and the terminating zero.
        char text[3];
        std::snprintf (text, sizeof text, "%02x", b);
        return text;
    }

    // A whole 1028-byte request body: code, kind 2, argument at 5, value at 7, zeros.
    std::string requestHex (uint16_t code, uint8_t argument, uint8_t value)
    {
        // The code goes high byte first, so the cast to uint8_t after the shift and the plain cast
        // each keep one byte of it. requestHex (11, 70, 200) starts 000b 0002 00 46 00 c8.
        std::string hex = hexByte ((uint8_t) (code >> 8)) + hexByte ((uint8_t) code) + "0002" + "00"
                          + hexByte (argument) + "00" + hexByte (value);
        // Two digits a byte make 2056 characters. Sixteen are there already, so 2040 zeros follow,
        // and a comparison with the result covers the whole body, not only its start.
        hex.append (2 * 1028 - hex.size(), '0');
        return hex;
    }

    // Starts every test with one Plindar and one Tandi running and already refreshed, so that a
    // test can also check that one device's traffic does not land in the other's record. Tests
    // that need other devices or simulator options use EngineSim directly.
    class EngineRequests : public EngineSim
    {
    protected:
        void SetUp() override
        {
            EngineSim::SetUp();
            // A skip in the base SetUp returns from that function only, so it has to be checked
            // here before anything is started.
            if (IsSkipped())
                return;
            startSimWithDevices (
                { "--device", "Plindar-Amb", "--model", "plindar", "--device", "Tandi-8ch", "--model", "tandi" });
            ASSERT_TRUE (startEngineWithDevices (2));
        }

        // Returns a copy taken at the time of the call. Conditions given to runUntil must call it
        // again each time, or they would keep looking at the same old record.
        DeviceRecord record (const std::string& name) { return engine.getDeviceRecord (name); }
    };
} // namespace

// The first half sends nothing itself: it reads what the start's refresh left in the records. The
// second half changes the settings at the simulated device and checks what each request returns.
TEST_F (EngineRequests, RefreshFillsIdentityAndStatusFromEveryQuery)
{
    // A snapshot from before the settings below are changed.
    const DeviceRecord tandi = record ("Tandi-8ch");
    EXPECT_EQ (tandi.model, DeviceModel::brolixTandi);
    EXPECT_EQ (tandi.firmwareMajor, 3);
    EXPECT_EQ (tandi.firmwareMinor, 12);
    EXPECT_EQ (tandi.sampleRate, 48000u);
    EXPECT_EQ (tandi.encoding, 24);
    EXPECT_EQ (tandi.pullUp, "None");
    EXPECT_EQ (tandi.clockState, "Leader");
    EXPECT_EQ (tandi.locked, 0);
    EXPECT_EQ (tandi.macAddress, "00:1d:c1:53:0a:10");
    EXPECT_EQ (tandi.controlAllowed, 1);
    EXPECT_EQ (tandi.heard, 1);
    EXPECT_EQ (record ("Plindar-Amb").model, DeviceModel::plindarVelo);
    EXPECT_EQ (record ("Plindar-Amb").clockState, "Locked");

    // Each Velocore request on its own returns what the device now reports.
    ASSERT_TRUE (simDid ("setting Tandi-8ch sample-rate=96000"));
    // Every setting changed here differs from the value checked above (lock 0 to 1, encoding 24 to
    // 32, pull-up None to -0.1%), so a request that returned the remembered value would fail.
    ASSERT_TRUE (simDid ("setting Tandi-8ch lock=1"));
    ASSERT_TRUE (simDid ("setting Tandi-8ch pull-up=3"));
    ASSERT_TRUE (simDid ("setting Tandi-8ch encoding=32"));
    ASSERT_TRUE (simDid ("setting Tandi-8ch clock=3"));
    EXPECT_EQ (engine.requestSampleRate ("Tandi-8ch"), 96000u);
    EXPECT_EQ (engine.requestLockStatus ("Tandi-8ch"), 1);
    EXPECT_EQ (engine.requestPullUp ("Tandi-8ch"), "-0.1%");
    EXPECT_EQ (engine.requestEncoding ("Tandi-8ch"), 32);
    EXPECT_EQ (engine.requestClockStatus ("Tandi-8ch"), "Locked");
    EXPECT_EQ (engine.requestMacAndIp ("Tandi-8ch").second, "00:1d:c1:53:0a:10");
    EXPECT_TRUE (engine.identifyDevice ("Tandi-8ch"));
    EXPECT_TRUE (runUntil ([&] { return logHas (": Tandi-8ch received an Identify message"); }));
}

TEST_F (EngineRequests, SetParameterReachesTheDeviceAndItsReplyTheRecord)
{
    // The rows run in order on the same two devices, and some build on the row before: unmuting
    // (64) shows only after muting (128), and LED value 1 must clear the UI LEDs that value 3 lit.
    // For id 61, byte 45 is 45 / 10 - 3 = 1.5 dB. For id 35, byte 90 is 180 degrees, while for id
    // 34 byte 100 would be 200 and is held as -160.
    struct Case
    {
        const char* device;
        uint8_t id;
        uint8_t value;
        std::function<bool (const DeviceRecord&)> inRecord;
    } cases[] = {
        { "Tandi-8ch",
          4,
          50,
          [] (const DeviceRecord& r) { return sameOnTheDevice (encodeMainGain, r.mainGain, 34.0); } },
        { "Tandi-8ch", 4, 128, [] (const DeviceRecord& r) { return r.muted == 1; } },
        { "Tandi-8ch", 4, 64, [] (const DeviceRecord& r) { return r.muted == 0; } },
        { "Plindar-Amb", 19, 2, [] (const DeviceRecord& r) { return r.mode == DeviceMode::pattern; } },
        { "Tandi-8ch",
          13,
          0x31,
          [] (const DeviceRecord& r) {
              // 0x31 holds one channel pair: 0x30 is phantom power on the first channel, 0x0C
              // (clear) that on the second, 0x02 (clear) the first channel's mute and 0x01 the
              // second's.
              return r.phantomPower[0] == 1 && r.phantomPower[1] == 0 && r.channelMute[0] == 0 && r.channelMute[1] == 1;
          } },
        { "Tandi-8ch",
          7,
          0xFE,
          [] (const DeviceRecord& r) {
              return sameOnTheDevice ([] (float x) { return encodeChannelGain (x, true); }, r.channelGain[2], 54.0)
                     && r.channelLinked[2] == 1;
          } },
        { "Plindar-Amb",
          34,
          100,
          [] (const DeviceRecord& r) { return sameOnTheDevice (encodeAngle, r.rotation, -160.0); } },
        { "Plindar-Amb", 35, 90, [] (const DeviceRecord& r) { return sameOnTheDevice (encodeAngle, r.tilt, 180.0); } },
        { "Tandi-8ch", 69, 3, [] (const DeviceRecord& r) { return r.networkLeds == 1 && r.uiLeds == 1; } },
        { "Tandi-8ch", 69, 1, [] (const DeviceRecord& r) { return r.networkLeds == 1 && r.uiLeds == 0; } },
        { "Tandi-8ch", 61, 45, [] (const DeviceRecord& r) { return sameOnTheDevice (encodeTrim, r.trim[0], 1.5); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.device) + " id " + std::to_string (c.id) + " value " + std::to_string (c.value));
        ASSERT_EQ (engine.setParameter (c.device, c.id, c.value), KIT_SUCCESS);
        // Checks the way out, on the bytes the device received. The next check covers the way
        // back, from the device's reply into the record.
        EXPECT_EQ (received (c.device, "TarrowAu", "000b0002"), requestHex (11, c.id, c.value));
        // The record follows from the reply, which may come after setParameter has returned, so
        // the loop has to run until it shows.
        EXPECT_TRUE (runUntil ([&] { return c.inRecord (record (c.device)); }, 5s));
    }
}

TEST_F (EngineRequests, SaveAndResetAreAnsweredAndLogged)
{
    // The command index is one less than the value sent: 0 saves and goes out as 1, 1 resets and
    // goes out as 2.
    ASSERT_EQ (engine.sendStateCommand ("Tandi-8ch", 0), KIT_SUCCESS);
    EXPECT_EQ (received ("Tandi-8ch", "TarrowAu", "000c0002"), requestHex (12, 0, 1));
    EXPECT_TRUE (runUntil ([&] { return logHas (": Successfully saved device state"); }));

    // Moves the gain off its default first, to byte 10 (2 dB). Without this the check after the
    // reset would pass even if the reset did nothing.
    ASSERT_EQ (engine.setParameter ("Tandi-8ch", 4, 10), KIT_SUCCESS);
    ASSERT_TRUE (runUntil ([&] { return heldAs (encodeMainGain, record ("Tandi-8ch").mainGain, 10); }));
    ASSERT_EQ (engine.sendStateCommand ("Tandi-8ch", 1), KIT_SUCCESS);
    EXPECT_EQ (received ("Tandi-8ch", "TarrowAu", "000c0002"), requestHex (12, 0, 2));
    EXPECT_TRUE (runUntil ([&] { return logHas (": Successfully reset device state"); }));
    // The reset is answered with an acknowledgement only, so the record shows the defaults only
    // once the full state has been read.
    ASSERT_EQ (engine.requestDeviceState ("Tandi-8ch"), KIT_SUCCESS);
    EXPECT_FALSE (heldAs (encodeMainGain, record ("Tandi-8ch").mainGain, 10))
        << "the full state after a reset holds the defaults";
}

TEST_F (EngineRequests, MeteringOfTheSelectedDeviceBecomesLevelsInDecibels)
{
    // The two devices get different levels, so the meters tell whose levels they show.
    ASSERT_TRUE (simDid ("levels Tandi-8ch 0 1 2 253 254 3 5 7"));
    ASSERT_TRUE (simDid ("levels Plindar-Amb 9 9 9 9 9 9 9 9"));
    ASSERT_EQ (engine.setMeteringDevice ("Tandi-8ch"), KIT_SUCCESS);
    // From 1 to 253 a level byte v reads as (1 - v) / 2 dB: 2 gives -0.5, 7 gives -3 and 253 gives
    // -126. The ends stand apart: 0 reads as 0 dB like 1, and 254 as -200.
    const float expected[8] = { 0.0f, 0.0f, -0.5f, -126.0f, -200.0f, -1.0f, -2.0f, -3.0f };
    auto& state = engine.getDeviceState();
    const auto levelsAre = [&] {
        // Exact comparison works here because whole and half decibels have exact float values.
        for (int i = 0; i < 8; ++i)
            if (state.meterLevels[i].load() != expected[i])
                return false;
        return state.newMeterData.load() != 0;
    };
    EXPECT_TRUE (runUntil (levelsAre, 5s));

    // Another device's levels never reach the meters. The window's selection
    // goes through the loop, as every kit call of the window does.
    engine.requestMeteringDevice ("Plindar-Amb");
    // Byte 9 reads as (1 - 9) / 2 = -4 dB, so this waits until the new selection is in effect.
    ASSERT_TRUE (runUntil ([&] { return state.meterLevels[0].load() == -4.0f; }, 5s));
    ASSERT_TRUE (simDid ("levels Tandi-8ch 0 0 0 0 0 0 0 0"));
    // Cleared after the Tandi's levels have changed, so the wait below ends on an update made
    // after that. Had the Tandi's levels got through, a channel would read 0 dB instead of -4.
    state.newMeterData.store (0);
    ASSERT_TRUE (runUntil ([&] { return state.newMeterData.load() != 0; }, 5s));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (state.meterLevels[i].load(), -4.0f);
}

TEST_F (EngineRequests, TheWindowsRawParameterWriteGoesOutFromTheLoop)
{
    engine.requestParameterWrite ("Tandi-8ch", 70, 200);
    // The call only hands the write over and returns no result. Running the loop sends it, and the
    // record shows when the reply is in.
    EXPECT_TRUE (runUntil ([&] { return record ("Tandi-8ch").brightness == 200; }, 5s));
    EXPECT_EQ (received ("Tandi-8ch", "TarrowAu", "000b0002"), requestHex (11, 70, 200));
}

// The name has 32 characters, one more than fit. The result must be the refusal for an invalid
// parameter, not the one for a device that isn't found.
TEST_F (EngineRequests, ANameLongerThanTheFieldIsRefusedNotCut)
{
    // Cut to 31 characters it would name another device.
    EXPECT_EQ (engine.setParameter (std::string (31, 'T') + "x", 4, 1), KIT_INVALIDPARAMETER);
    EXPECT_TRUE (logHas ("device name too long"));
}

TEST_F (EngineRequests, RequestsToAnUnansweringDeviceTimeOut)
{
    // Silences the device for request code 8 only, the full state.
    ASSERT_TRUE (simDid ("fault Tandi-8ch no-answer=8"));
    EXPECT_EQ (engine.requestDeviceState ("Tandi-8ch"), KIT_TIMEDOUT);
    EXPECT_TRUE (logHas (": Vendor specific ctlmon control message timed out"));
}

TEST_F (EngineRequests, ARequestToADeviceThatLeftEndsWhenTheServiceSaysNotFound)
{
    // A device leaving while a refresh queries it must not cost the full wait
    // for each of its remaining requests.
    ASSERT_TRUE (simDid ("leave Tandi-8ch"));
    EXPECT_EQ (engine.requestDeviceState ("Tandi-8ch"), KIT_NOTFOUND);
    EXPECT_TRUE (logHas ("Tandi-8ch is not at the service"));
    // Ending with "not found" must replace the timeout, not come after it.
    EXPECT_FALSE (logHas (": Vendor specific ctlmon control message timed out"));
    EXPECT_EQ (engine.requestDeviceState ("Plindar-Amb"), KIT_SUCCESS) << "the next request waits for its answer again";
}

TEST_F (EngineRequests, AStopEndsARequestsWaitAtOnce)
{
    ASSERT_TRUE (simDid ("fault Tandi-8ch no-answer=8"));
    // Set before the request, because requestDeviceState holds this thread until it ends. The stop
    // then falls after the send, while the answer is being waited for.
    stopWhenLogged (": sent vendor specific control message");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (engine.requestDeviceState ("Tandi-8ch"), KIT_INTERRUPTED);
    EXPECT_LT (std::chrono::steady_clock::now() - start, 4s) << "the 5 s wait ran out instead";
}

//==============================================================================
TEST_F (EngineRequests, RepliesRelayedWithoutTheSendersNameReachTheirRecord)
{
    // The refresh's replies came with the sender's name: the engine learnt
    // each device's id from them, so replies that carry only the id still
    // find their device.
    ASSERT_TRUE (simDid ("ctlmon events plain"));
    // Byte 20 is 12 dB, as byte 8 stands for 0 dB.
    ASSERT_EQ (engine.setParameter ("Tandi-8ch", 4, 20), KIT_SUCCESS);
    EXPECT_TRUE (runUntil ([&] { return record ("Tandi-8ch").mainGain == 12.0f; }, 5s));
    EXPECT_EQ (engine.requestSampleRate ("Plindar-Amb"), 48000u);
    // A reply that could not be matched to its device would leave its request waiting until the
    // timeout.
    EXPECT_FALSE (logHas ("Vendor specific ctlmon control message timed out"));
}

TEST_F (EngineSim, AnIdFromDiscoveryAloneFindsTheDeviceOfRepliesWithoutTheSendersName)
{
    // Every reply is relayed with its source id only, and the service's
    // subscription lists name no device: the engine knows who answered only
    // from the id each device announced on discovery.
    startSimWithDevices ({ "--ctlmon-plain-events",
                           "--device",
                           "Plindar-Amb",
                           "--model",
                           "plindar",
                           "--device",
                           "Tandi-8ch",
                           "--model",
                           "tandi" });
    // Has to come before the engine starts, or the engine could learn the ids from a list that
    // names the devices.
    ASSERT_TRUE (simDid ("ctlmon identities unlisted"));
    ASSERT_TRUE (startEngineWithDevices (2));

    ASSERT_EQ (engine.setParameter ("Tandi-8ch", 4, 20), KIT_SUCCESS);
    EXPECT_TRUE (
        runUntil ([&] { return heldAs (encodeMainGain, engine.getDeviceRecord ("Tandi-8ch").mainGain, 20); }, 5s));
    // A reply credited to the wrong device would show up here.
    EXPECT_FALSE (heldAs (encodeMainGain, engine.getDeviceRecord ("Plindar-Amb").mainGain, 20));
    EXPECT_EQ (engine.requestSampleRate ("Plindar-Amb"), 48000u);
    EXPECT_FALSE (logHas ("timed out"));
}

TEST_F (EngineSim, AMessageFromADeviceNotInTheMapAsksForARefresh)
{
    startSimWithDevices ({ "--device", "Tandi-8ch", "--model", "tandi" });
    ASSERT_TRUE (startEngineWithDevices (1));
    // Starting may have raised the request already. Once cleared, it can only be raised by what
    // follows.
    engine.getDeviceState().rediscoverRequested.store (0);
    ASSERT_TRUE (simDid ("unsolicited Stranger-1"));
    EXPECT_TRUE (runUntil ([&] { return engine.getDeviceState().rediscoverRequested.load() != 0; }, 5s));
    EXPECT_TRUE (logHas ("isn't in the list. Try refreshing the list."));
}

TEST_F (EngineSim, RepeatedRefreshesLeaveNoDescriptorBehind)
{
    // Each open replaces the routing factory; a retired one must go with its
    // last device, or every refresh would leave a socket behind.
    const auto openDescriptors = [] {
        // The iterator that counts holds a descriptor of its own while it runs. It is in both
        // counts, so it cancels out.
        return std::distance (std::filesystem::directory_iterator ("/proc/self/fd"),
                              std::filesystem::directory_iterator());
    };
    startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr", "--no-record" });
    ASSERT_TRUE (startEngineWithDevices (1));
    // One refresh before the first count, so that whatever a refresh keeps open for good is
    // already in the baseline. One socket left behind per refresh would then show as 30 more.
    engine.refreshDeviceList();
    const auto before = openDescriptors();
    for (int i = 0; i < 30; ++i)
        engine.refreshDeviceList();
    // The condition never holds, so this just runs the loop for 100 ms, giving retired devices
    // time to go before the second count.
    runUntil ([] { return false; }, 100ms);
    EXPECT_EQ (openDescriptors(), before);
    EXPECT_EQ (engine.getDeviceRecord ("QVR-Mic").heard, 1);
}

// A device that meters fewer than eight channels must not leave the others
// showing what was there before (full scale at first, or the previous
// device's levels).
TEST_F (EngineSim, ChannelsAFewerChannelDeviceDoesNotMeterShowSilence)
{
    startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr", "--device", "Tandi-8ch", "--model", "tandi" });
    ASSERT_TRUE (startEngineWithDevices (2));
    auto& state = engine.getDeviceState();
    // The first count channels must show the given level and the rest silence. With a count of 0,
    // all eight must be silent.
    const auto levelsAre = [&] (float first, size_t count) {
        for (size_t i = 0; i < 8; ++i)
            if (state.meterLevels[i].load() != (i < count ? first : meteringSilenceDb))
                return false;
        return true;
    };
    EXPECT_TRUE (levelsAre (meteringSilenceDb, 0)) << "nothing metered yet";

    ASSERT_TRUE (simDid ("levels Tandi-8ch 0 0 0 0 0 0 0 0"));
    ASSERT_TRUE (simDid ("levels QVR-Mic 9 9 9 9"));
    engine.requestMeteringDevice ("Tandi-8ch");
    // All eight channels stand at 0 dB before the switch, so a level left over on channels 5 to 8
    // cannot be taken for silence.
    ASSERT_TRUE (runUntil ([&] { return levelsAre (0.0f, 8); }, 5s));

    state.newMeterData.store (0);
    engine.requestMeteringDevice ("QVR-Mic");
    ASSERT_TRUE (runUntil ([&] { return state.meterLevels[0].load() == -4.0f; }, 5s));
    // Checked at once, without another wait: when the first channel shows the new device, the
    // unmetered ones must already be silent.
    EXPECT_TRUE (levelsAre (-4.0f, 4));

    // Nothing metered any more: no device's levels stay behind.
    engine.requestMeteringDevice ("");
    // An empty name selects no device, and the four channels that were metered must fall silent
    // too.
    EXPECT_TRUE (runUntil ([&] { return levelsAre (meteringSilenceDb, 0); }, 5s));
}

// The time an alarm was heard is stamped when the temperature status changes,
// and kept while later statuses say the same.
TEST_F (EngineRequests, TheAlarmsHeardTimeMovesOnlyWhenItsStatusChanges)
{
    // Wall-clock milliseconds since the epoch, the scale on which the record's stamp is compared.
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds> (
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Until the wall clock has moved on, a stamp could not be told from the one before.
    const auto clockMovesPast = [&] (int64_t time) {
        // Goes on until the clock is strictly past the time, since two stamps within one
        // millisecond would be equal.
        while (now() <= time)
            std::this_thread::sleep_for (1ms);
    };

    ASSERT_TRUE (simDid ("fault Tandi-8ch temp-alarm"));
    // Taken before the query, so a stamp made by its answer cannot be earlier.
    const auto before = now();
    engine.requestTemperatures ("Tandi-8ch");
    const auto raised = record ("Tandi-8ch");
    ASSERT_EQ (raised.temperatureStatusBits, 0x1e);
    const int64_t heardAt = raised.temperatureStatusHeardAt;
    EXPECT_GE (heardAt, before);

    // The same status again, by the temperature query and by the full state.
    clockMovesPast (heardAt);
    engine.requestTemperatures ("Tandi-8ch");
    // The full state carries the temperature status as well, so both ways into the record have to
    // leave the stamp alone.
    engine.requestDeviceState ("Tandi-8ch");
    EXPECT_EQ (record ("Tandi-8ch").temperatureStatusBits, 0x1e);
    EXPECT_EQ (record ("Tandi-8ch").temperatureStatusHeardAt, heardAt);

    ASSERT_TRUE (simDid ("clear Tandi-8ch temp-alarm"));
    clockMovesPast (heardAt);
    engine.requestTemperatures ("Tandi-8ch");
    EXPECT_EQ (record ("Tandi-8ch").temperatureStatusBits, 0);
    // The end of the alarm is a change too and gets a new stamp. It is strictly later because the
    // clock was moved past the old one first.
    EXPECT_GT (record ("Tandi-8ch").temperatureStatusHeardAt, heardAt);
}
