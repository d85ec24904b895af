// Test thread (the engine's loop runs on it): a value sent for a request flag
// that its device does not take — refused, unanswered, or sent while the
// device is away — leaves the device as it was, the record with the device's
// value, one activity-log line naming the device, the control and the value,
// and the window told to show the devices' values again. A device back within
// the retry limit gets the value. The engine's time is the steady clock plus
// what the test skipped, so the limit passes without waiting for it.
#include "EngineLoopFixture.h"

#include "engine/EngineText.h"
#include "engine/ValueFollower.h"

using namespace enginesim;

namespace
{
    const std::string notTaken = " did not take ";

    class ValueNotTaken : public EngineLoop
    {
    protected:
        void SetUp() override
        {
            EngineLoop::SetUp();
            engine.setTimeSource (
                [this] { return std::chrono::steady_clock::now() + std::chrono::milliseconds (skipped.load()); });
            startSimWithDevices (
                { "--device", "QVR-Mic", "--model", "qvr", "--device", "Tandi-8ch", "--model", "tandi" });
            ASSERT_TRUE (startEngineWithDevices (2));
            // No automatic refresh: a device that leaves keeps its record.
            engine.getDeviceState().rediscoverRequested.store (0);
            values.deviceName.set ("QVR-Mic");
        }

        // The engine outlives this fixture's members: its shutdown must not read a clock made of them.
        void TearDown() override
        {
            EngineLoop::TearDown();
            engine.setTimeSource ({});
        }

        void skip (std::chrono::milliseconds time) { skipped += time.count(); }

        /** The byte the simulated device holds for a parameter now. */
        int held (const std::string& device, int id)
        {
            const std::string answer = sim.command ("get " + device + " " + std::to_string (id));
            const std::string start = "ok get " + device + " " + std::to_string (id) + " ";
            if (answer.rfind (start, 0) != 0)
                return -1;
            return std::stoi (answer.substr (start.size()));
        }

        /** Set-parameter messages of this id and byte the device received. */
        size_t arrived (const std::string& device, int id, int byte)
        {
            size_t count = 0;
            for (const auto& m : sim.received (device))
                count += m.vendor == "TarrowAu" && m.body.size() > 7 && m.body[0] == 0 && m.body[1] == 11
                                 && m.body[5] == id && m.body[7] == byte
                             ? 1
                             : 0;
            return count;
        }

        std::vector<std::string> notTakenLines()
        {
            std::vector<std::string> lines;
            for (const auto& line : logLines())
                if (line.find (notTaken) != std::string::npos)
                    lines.push_back (line);
            return lines;
        }

        /** Passes for a while of the engine's time (the device's answers come meanwhile). */
        void passFor (std::chrono::milliseconds time)
        {
            const auto end = std::chrono::steady_clock::now() + time;
            passUntil ([&] { return std::chrono::steady_clock::now() >= end; }, time + 1s);
        }

        std::atomic<int64_t> skipped { 0 };
    };

    struct Control
    {
        const char* what;
        std::string device;
        int flag;
        int id;
        int sent;           // the byte the window's value makes
        int deviceHeld;     // the byte the device holds before (and keeps when it does not take it)
        int reset;          // the byte that sets it back as it was
        std::string logged; // the control and value in the log line
        std::function<void (ControlValues&)> set;
        std::function<bool (const DeviceRecord&)> showsDeviceValue;
        std::function<bool (const DeviceRecord&)> showsSentValue;
    };

    std::vector<Control> controls()
    {
        return {
            { "QVR main gain 12 dB",
              "QVR-Mic",
              RequestFlags::mainGain,
              4,
              20,
              8,
              8,
              "main gain 12 dB",
              [] (ControlValues& v) { v.mainGain.store (12.0f); },
              [] (const DeviceRecord& r) { return r.mainGain == 0.0f; },
              [] (const DeviceRecord& r) { return r.mainGain == 12.0f; } },
            { "QVR mute switch",
              "QVR-Mic",
              RequestFlags::muted,
              4,
              128,
              8,
              64,
              "mute on",
              [] (ControlValues&) {},
              [] (const DeviceRecord& r) { return r.muted == 0; },
              [] (const DeviceRecord& r) { return r.muted == 1; } },
            { "Tandi channel 1 48 V",
              "Tandi-8ch",
              RequestFlags::channelPair (0),
              13,
              0x30,
              0,
              0,
              "channels 1 and 2 48 V on and off, mute off and off",
              [] (ControlValues& v) { v.phantomPower[0].store (true); },
              [] (const DeviceRecord& r) { return r.phantomPower[0] == 0; },
              [] (const DeviceRecord& r) { return r.phantomPower[0] == 1; } },
        };
    }

    enum class Way
    {
        taken,
        refused,
        unanswered,
        goneBackAfterTheLimit,
        goneBackWithinTheLimit
    };

    std::string nameOf (Way way)
    {
        switch (way)
        {
            case Way::taken:
                return "Taken";
            case Way::refused:
                return "Refused";
            case Way::unanswered:
                return "Unanswered";
            case Way::goneBackAfterTheLimit:
                return "GoneBackAfterTheLimit";
            case Way::goneBackWithinTheLimit:
                return "GoneBackWithinTheLimit";
        }
        return {};
    }

    class EveryWay : public ValueNotTaken, public ::testing::WithParamInterface<Way>
    {};
}

// For a gain, a switch and a Tandi channel control: what the device holds,
// what the record holds a few seconds later, the one log line, and whether
// the window is told to show the devices' values again.
TEST_P (EveryWay, TheRecordEndsWithWhatTheDeviceHolds)
{
    const Way way = GetParam();
    for (const auto& c : controls())
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord (c.device).model != DeviceModel::unknown; }));
        ASSERT_EQ (held (c.device, c.id), c.deviceHeld);
        const auto linesBefore = notTakenLines().size();
        const auto notTakenBefore = engine.getDeviceState().valuesNotTaken.load();
        const std::string other = c.device == "QVR-Mic" ? "Tandi-8ch" : "QVR-Mic";
        const auto deviceNotTakenBefore = engine.getDeviceRecord (c.device).valuesNotTaken;
        const auto otherNotTakenBefore = engine.getDeviceRecord (other).valuesNotTaken;

        switch (way)
        {
            case Way::refused:
                ASSERT_TRUE (simDid ("fault " + c.device + " refuse=" + std::to_string (c.id)));
                break;
            case Way::unanswered:
                ASSERT_TRUE (simDid ("fault " + c.device + " no-answer=11"));
                break;
            case Way::goneBackAfterTheLimit:
            case Way::goneBackWithinTheLimit:
                ASSERT_TRUE (simDid ("leave " + c.device));
                break;
            case Way::taken:
                break;
        }

        // What the window does when the person sets the control.
        c.set (values);
        values.requestDevices.set (c.flag, c.device);
        flags.raise (c.flag);
        loop.runPass();

        switch (way)
        {
            case Way::taken:
                ASSERT_TRUE (passUntil ([&] { return c.showsSentValue (engine.getDeviceRecord (c.device)); }));
                passFor (ValueFollower::answerWait + 500ms);
                EXPECT_EQ (held (c.device, c.id), c.sent);
                EXPECT_EQ (arrived (c.device, c.id, c.sent), 1u) << "sent again although taken";
                EXPECT_EQ (notTakenLines().size(), linesBefore);
                EXPECT_EQ (engine.getDeviceState().valuesNotTaken.load(), notTakenBefore);
                // Back as it was, for the next control of the same device.
                ASSERT_TRUE (simDid ("set " + c.device + " " + std::to_string (c.id) + " " + std::to_string (c.reset)));
                engine.requestDeviceState (c.device);
                continue;
            case Way::goneBackWithinTheLimit:
                passFor (ValueFollower::answerWait / 2);
                ASSERT_TRUE (simDid ("return " + c.device));
                ASSERT_TRUE (passUntil ([&] { return c.showsSentValue (engine.getDeviceRecord (c.device)); }));
                EXPECT_EQ (held (c.device, c.id), c.sent);
                passFor (ValueFollower::answerWait);
                EXPECT_EQ (notTakenLines().size(), linesBefore);
                EXPECT_EQ (engine.getDeviceState().valuesNotTaken.load(), notTakenBefore);
                ASSERT_TRUE (simDid ("set " + c.device + " " + std::to_string (c.id) + " " + std::to_string (c.reset)));
                engine.requestDeviceState (c.device);
                continue;
            case Way::refused:
                break;
            case Way::unanswered:
            case Way::goneBackAfterTheLimit:
                passFor (ValueFollower::answerWait + 200ms);
                EXPECT_EQ (notTakenLines().size(), linesBefore) << "given up before the retry limit";
                skip (ValueFollower::retryLimit);
                break;
        }

        ASSERT_TRUE (passUntil ([&] { return notTakenLines().size() > linesBefore; }, 5s));
        if (way == Way::unanswered)
        {
            ASSERT_TRUE (simDid ("clear " + c.device + " no-answer"));
        }
        if (way == Way::goneBackAfterTheLimit)
        {
            ASSERT_TRUE (simDid ("return " + c.device));
        }
        // A few seconds later.
        passFor (2s);

        EXPECT_EQ (held (c.device, c.id), c.deviceHeld) << "the device took it after all";
        const auto record = engine.getDeviceRecord (c.device);
        EXPECT_TRUE (c.showsDeviceValue (record)) << "the record does not hold the device's value";
        const auto lines = notTakenLines();
        ASSERT_EQ (lines.size(), linesBefore + 1);
        EXPECT_NE (lines.back().find (": " + c.device + notTaken + c.logged + ": "), std::string::npos) << lines.back();
        EXPECT_EQ (engine.getDeviceState().valuesNotTaken.load(), notTakenBefore + 1);
        // The window shows again the values of this device alone (one away at the end is read
        // afresh when it is found back).
        if (way != Way::goneBackAfterTheLimit)
        {
            EXPECT_EQ (record.valuesNotTaken, deviceNotTakenBefore + 1);
        }
        EXPECT_EQ (engine.getDeviceRecord (other).valuesNotTaken, otherNotTakenBefore);

        if (way == Way::refused)
        {
            ASSERT_TRUE (simDid ("clear " + c.device + " refuse"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Values, EveryWay,
                          ::testing::Values (Way::taken, Way::refused, Way::unanswered, Way::goneBackAfterTheLimit,
                                             Way::goneBackWithinTheLimit),
                          [] (const auto& info) { return nameOf (info.param); });

// Where the record cannot tell what the device holds — the device did not
// answer — the device is asked: a value it took without a word shows.
TEST_F (ValueNotTaken, AnUnansweredValueIsReadBackFromTheDevice)
{
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").model != DeviceModel::unknown; }));
    ASSERT_TRUE (simDid ("fault QVR-Mic no-answer=11"));
    values.mainGain.store (12.0f);
    values.requestDevices.set (RequestFlags::mainGain, "QVR-Mic");
    flags.raise (RequestFlags::mainGain);
    loop.runPass();
    // Meanwhile the device came to hold another value, which no reply told.
    ASSERT_TRUE (simDid ("set QVR-Mic 4 14"));
    skip (ValueFollower::retryLimit);
    ASSERT_TRUE (passUntil ([&] { return ! notTakenLines().empty(); }, 5s));
    EXPECT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").mainGain == 6.0f; }, 5s))
        << engine.getDeviceRecord ("QVR-Mic").mainGain;
}

// Values sent one after another while the first are still on their way: the
// answers to the earlier ones are no sign that the last was not taken.
TEST_F (ValueNotTaken, ValuesSentInARowAreTakenWithoutALine)
{
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").model != DeviceModel::unknown; }));
    // Answers late enough that several values are on their way at once.
    ASSERT_TRUE (simDid ("fault QVR-Mic slow=300"));
    for (const float gain : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
    {
        values.mainGain.store (gain);
        values.requestDevices.set (RequestFlags::mainGain, "QVR-Mic");
        flags.raise (RequestFlags::mainGain);
        loop.runPass();
    }
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").mainGain == 5.0f; }));
    passFor (ValueFollower::answerWait + 500ms);
    EXPECT_TRUE (notTakenLines().empty()) << notTakenLines().front();
    EXPECT_EQ (engine.getDeviceState().valuesNotTaken.load(), 0u);
    EXPECT_EQ (held ("QVR-Mic", 4), 13);
}

// Every failed vendor request's log line names its device.
TEST_F (ValueNotTaken, AFailedRequestNamesItsDevice)
{
    ASSERT_TRUE (simDid ("leave QVR-Mic"));
    values.mainGain.store (12.0f);
    values.requestDevices.set (RequestFlags::mainGain, "QVR-Mic");
    flags.raise (RequestFlags::mainGain);
    loop.runPass();
    const std::string failed = ": Got response for vendor request to QVR-Mic: " + errorText (KIT_NOTFOUND);
    ASSERT_TRUE (passUntil ([&] { return logHas (failed); }));
    for (const auto& line : logLines())
    {
        if (line.find ("Got response for vendor request") != std::string::npos
            && line.find (errorText (KIT_SUCCESS)) == std::string::npos)
        {
            EXPECT_NE (line.find (failed), std::string::npos) << line;
        }
    }
}
