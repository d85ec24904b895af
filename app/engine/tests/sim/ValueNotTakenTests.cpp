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
#include "engine/protocol/ControlMessageBody.h"
#include "engine/protocol/ParameterEncoding.h"
#include "engine/tests/SameOnTheDevice.h"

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
            engine.setTimeSource ([this] {
                const auto base =
                    frozen.load()
                        ? std::chrono::steady_clock::time_point (std::chrono::steady_clock::duration (frozenAt.load()))
                        : std::chrono::steady_clock::now();
                return base + std::chrono::milliseconds (skipped.load());
            });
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

        /** From now on the engine's time moves only by skip(). */
        void freezeClock()
        {
            frozenAt = std::chrono::steady_clock::now().time_since_epoch().count();
            frozen = true;
        }

        /** Sets the main gain as the window does, for the QVR. */
        void sendGain (float db)
        {
            values.mainGain.store (db);
            values.requestDevices.set (RequestFlags::mainGain, "QVR-Mic");
            flags.raise (RequestFlags::mainGain);
            loop.runPass();
        }

        /** Returns once every answer to what the device received so far is in:
            a device answers in the order it is asked, and the description's
            answer leaves a line of its own. */
        ::testing::AssertionResult allAnswered (const std::string& device)
        {
            const std::string described = ": Updated " + device + " device description";
            const auto before = logCount (described);
            const kit_error sent = engine.sendVendorCommand (device, VendorCode::description, 0, 0);
            if (sent != KIT_SUCCESS)
                return ::testing::AssertionFailure() << "description request: " << errorText (sent);
            if (! passUntil ([&] { return logCount (described) > before; }, 15s))
                return ::testing::AssertionFailure() << "no description came back";
            return ::testing::AssertionSuccess();
        }

        /** The byte the simulated device holds for a parameter now. */
        int held (const std::string& device, int id) { return sim.heldByte (device, id); }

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
        std::atomic<bool> frozen { false };
        std::atomic<std::chrono::steady_clock::rep> frozenAt { 0 };
    };

    struct Control
    {
        const char* what;
        std::string device;
        int flag;
        int id;
        int sent;               // the byte the window's value makes
        int deviceHeld;         // the byte the device holds before (and keeps when it does not take it)
        int reset;              // the byte that sets it back as it was
        std::string logged;     // the control and value in the log line
        std::string heldLogged; // what the device holds, in the control's own terms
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
              "0 dB",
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
              "mute off",
              [] (ControlValues& v) { v.muted.store (true); },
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
              "48 V off and off, mute off and off",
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
        // Where the device answered (its state, if not the value), the line tells what it holds.
        if (way == Way::refused || way == Way::unanswered)
        {
            const std::string ending =
                (way == Way::refused ? ": the device refused it and holds " : ": the device holds ") + c.heldLogged;
            EXPECT_EQ (lines.back().substr (lines.back().size() - std::min (lines.back().size(), ending.size())),
                       ending)
                << lines.back();
        }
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

namespace
{
    enum class Outcome
    {
        taken,
        refused,
        clamped,
        unanswered
    };

    // Values of the QVR's main gain set one after another, 1.2 s apart, while
    // the device answers late (its faults), and how the last one ends.
    struct InARow
    {
        const char* name;
        int slowMs;               // every answer this late
        bool duplicate;           // every answer twice
        Outcome outcome;          // what the device does with the values (from the start)
        std::vector<float> gains; // dB, in the order set
        int lastSlowMs;           // the answers' delay from the last value on (-1: as before)
        bool lastUnanswered;      // the last value alone goes unanswered
        int held;                 // the byte the device holds at the end
        std::string line;         // the one line's text after "QVR-Mic did not take "; none when empty
    };

    std::string rowName (const ::testing::TestParamInfo<InARow>& info) { return info.param.name; }

    class ValuesInARow : public ValueNotTaken, public ::testing::WithParamInterface<InARow>
    {};
}

// Each answer is matched to what was sent by the value it holds: late
// answers, answers to resends, repeated and out-of-order answers say nothing
// against a newer value; a value the device holds at the end gets no line,
// the newest value not taken exactly one, naming what the device holds.
TEST_P (ValuesInARow, EndAsTheDeviceHoldsThem)
{
    const InARow row = GetParam();
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").model != DeviceModel::unknown; }));
    const auto notTakenBefore = engine.getDeviceRecord ("QVR-Mic").valuesNotTaken;
    if (row.slowMs > 0)
    {
        ASSERT_TRUE (simDid ("fault QVR-Mic slow=" + std::to_string (row.slowMs)));
    }
    if (row.duplicate)
    {
        ASSERT_TRUE (simDid ("fault QVR-Mic duplicate"));
    }
    switch (row.outcome)
    {
        case Outcome::refused:
            ASSERT_TRUE (simDid ("fault QVR-Mic refuse=4"));
            break;
        case Outcome::clamped:
            ASSERT_TRUE (simDid ("fault QVR-Mic clamp=4:14")); // 6 dB
            break;
        case Outcome::unanswered:
            ASSERT_TRUE (simDid ("fault QVR-Mic no-answer=11"));
            break;
        case Outcome::taken:
            break;
    }

    for (size_t i = 0; i < row.gains.size(); ++i)
    {
        const bool last = i + 1 == row.gains.size();
        if (i > 0)
            passFor (1200ms);
        if (last && row.lastSlowMs >= 0)
        {
            ASSERT_TRUE (simDid ("fault QVR-Mic slow=" + std::to_string (row.lastSlowMs)));
        }
        if (last && row.lastUnanswered)
        {
            ASSERT_TRUE (simDid ("fault QVR-Mic no-answer=11"));
        }
        sendGain (row.gains[i]);
    }

    // Every answer to what went out is in (the first delay again, so the
    // description's answer comes after them); then the limit passes, and
    // what the device's state tells is in too.
    if (row.lastSlowMs >= 0)
    {
        ASSERT_TRUE (simDid ("fault QVR-Mic slow=" + std::to_string (row.slowMs)));
    }
    ASSERT_TRUE (allAnswered ("QVR-Mic"));
    // What those answers asked goes out on the next pass, before the next description.
    loop.runPass();
    ASSERT_TRUE (allAnswered ("QVR-Mic")) << "what the late answers asked";
    // The device's state, asked at the limit, comes within the answer wait.
    ASSERT_TRUE (simDid ("fault QVR-Mic slow=0"));
    skip (ValueFollower::retryLimit + ValueFollower::answerWait);
    loop.runPass();
    ASSERT_TRUE (allAnswered ("QVR-Mic"));
    skip (ValueFollower::answerWait);
    loop.runPass();

    EXPECT_EQ (held ("QVR-Mic", 4), row.held);
    const auto record = engine.getDeviceRecord ("QVR-Mic");
    EXPECT_TRUE (DeviceValue::heldAs (ParameterEncoding::encodeMainGain, record.mainGain, row.held))
        << "the record does not hold the device's value";
    const auto lines = notTakenLines();
    if (row.line.empty())
    {
        EXPECT_TRUE (lines.empty()) << lines.front();
        EXPECT_EQ (record.valuesNotTaken, notTakenBefore);
    }
    else
    {
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_NE (lines.front().find (": QVR-Mic" + notTaken + row.line), std::string::npos) << lines.front();
        EXPECT_EQ (record.valuesNotTaken, notTakenBefore + 1);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Rows, ValuesInARow,
    ::testing::Values (
        // 1 dB goes out twice (its answer is late by one resend), then 8 dB.
        InARow { "LateByOneResend", 1500, false, Outcome::taken, { 1, 8 }, -1, false, 16, "" },
        InARow { "LateByTwoResends", 2500, false, Outcome::taken, { 1, 8 }, -1, false, 16, "" },
        InARow { "ARepeatedValue", 1500, false, Outcome::taken, { 1, 1, 8 }, -1, false, 16, "" },
        InARow { "EveryAnswerTwice", 1500, true, Outcome::taken, { 1, 8 }, -1, false, 16, "" },
        // The second value is answered at once, the first's answers come after it.
        InARow { "OutOfOrder", 1500, false, Outcome::taken, { 1, 8 }, 0, false, 16, "" },
        InARow { "ClampedAtOnce",
                 0,
                 false,
                 Outcome::clamped,
                 { 12 },
                 -1,
                 false,
                 14,
                 "main gain 12 dB: the device holds 6 dB" },
        // The clamp's answer holds a value not sent, after the earlier value's answers.
        InARow { "ClampedAfterOneResend",
                 1500,
                 false,
                 Outcome::clamped,
                 { 1, 12 },
                 -1,
                 false,
                 14,
                 "main gain 12 dB: the device holds 6 dB" },
        // An earlier value's clamp, a value not sent, comes while the newer value is owed its answer.
        InARow { "AnEarlierValueClamped", 1500, false, Outcome::clamped, { 10, 5 }, -1, false, 13, "" },
        // The clamp's answer holds a value sent before: only the device's state can tell.
        InARow { "ClampedToAnEarlierValue",
                 300,
                 false,
                 Outcome::clamped,
                 { 6, 12 },
                 -1,
                 false,
                 14,
                 "main gain 12 dB: the device holds 6 dB" },
        InARow { "RefusedAfterOneResend",
                 1500,
                 false,
                 Outcome::refused,
                 { 1, 8 },
                 -1,
                 false,
                 8,
                 "main gain 8 dB: the device " },
        InARow { "Unanswered",
                 0,
                 false,
                 Outcome::unanswered,
                 { 1, 8 },
                 -1,
                 false,
                 8,
                 "main gain 8 dB: the device holds 0 dB" },
        // The earlier value's answers come after the newer value was sent, which then goes unanswered.
        InARow { "LastUnanswered",
                 1500,
                 false,
                 Outcome::taken,
                 { 1, 8 },
                 -1,
                 true,
                 9,
                 "main gain 8 dB: the device holds 1 dB" }),
    rowName);

namespace
{
    enum class Heard
    {
        announced,   // discovery finds it again
        stateUnasked // not announced: the service knows it, and it sends its state unasked
    };

    struct BackAt
    {
        const char* name;
        int afterMs; // after the value was sent
        Heard heard;
    };

    class DeviceBack : public ValueNotTaken, public ::testing::WithParamInterface<BackAt>
    {};
}

// A device away when its value goes out and back before the retry limit gets
// the value at once, whenever it comes back; the engine's clock stands still
// meanwhile, so no resend on the clock's account can bring it.
TEST_P (DeviceBack, WithinTheLimitGetsTheValueAtOnce)
{
    const BackAt back = GetParam();
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").model != DeviceModel::unknown; }));
    freezeClock();
    ASSERT_TRUE (simDid ("leave QVR-Mic"));
    if (back.heard == Heard::stateUnasked)
    {
        ASSERT_TRUE (simDid ("fault QVR-Mic unannounced"));
    }
    const std::string notReached = ": Got response for vendor request to QVR-Mic: " + errorText (KIT_NOTFOUND);
    const auto missedBefore = logCount (notReached);
    sendGain (12.0f);
    ASSERT_TRUE (passUntil ([&] { return logCount (notReached) > missedBefore; }));
    // The resends on the way, each missing the device.
    std::chrono::milliseconds at { 0 };
    for (auto resend = ValueFollower::answerWait; resend.count() <= back.afterMs; resend += ValueFollower::answerWait)
    {
        skip (resend - at);
        at = resend;
        const auto missed = logCount (notReached);
        ASSERT_TRUE (passUntil ([&] { return logCount (notReached) > missed; })) << "no resend at " << resend.count();
    }
    skip (std::chrono::milliseconds (back.afterMs) - at);
    ASSERT_TRUE (simDid ("return QVR-Mic"));

    EXPECT_TRUE (passUntil ([&] { return held ("QVR-Mic", 4) == 20; })) << "the device did not get the value";
    ASSERT_TRUE (simDid ("clear QVR-Mic unannounced"));
    skip (ValueFollower::retryLimit + ValueFollower::answerWait);
    loop.runPass();
    ASSERT_TRUE (allAnswered ("QVR-Mic"));
    skip (ValueFollower::answerWait);
    loop.runPass();
    EXPECT_TRUE (notTakenLines().empty()) << notTakenLines().front();
    EXPECT_EQ (held ("QVR-Mic", 4), 20);
    EXPECT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").mainGain == 12.0f; }));
}

INSTANTIATE_TEST_SUITE_P (Moments, DeviceBack,
                          ::testing::Values (BackAt { "At1s", 1000, Heard::announced },
                                             BackAt { "At3s", 3000, Heard::announced },
                                             BackAt { "At4500ms", 4500, Heard::announced },
                                             BackAt { "At4900ms", 4900, Heard::announced },
                                             BackAt { "At3sUnannounced", 3000, Heard::stateUnasked }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A refusal told at once answers the value it ends: the next value of the
// control refused is told at once too, not kept waiting for that value's
// answer. The engine's clock stands still, so only the answer can end it.
TEST_F (ValueNotTaken, ARefusalAfterARefusalIsToldAtOnce)
{
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").model != DeviceModel::unknown; }));
    freezeClock();
    ASSERT_TRUE (simDid ("fault QVR-Mic refuse=4"));
    for (const float gain : { 12.0f, 3.0f })
    {
        const auto before = notTakenLines().size();
        sendGain (gain);
        ASSERT_TRUE (passUntil ([&] { return notTakenLines().size() > before; })) << gain << " dB";
    }
    const auto lines = notTakenLines();
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_NE (lines[1].find ("QVR-Mic did not take main gain 3 dB: the device refused it and holds 0 dB"),
               std::string::npos)
        << lines[1];
}

namespace
{
    // A mute sent while the device's answers are lost, and what the device
    // comes to hold meanwhile (its own panel, say): its state then tells.
    struct MuteRow
    {
        const char* name;
        bool sent;        // mute on
        bool heldAfter;   // the device's mute at the limit
        std::string line; // after "QVR-Mic did not take "; none when empty
    };

    class MuteUnanswered : public ValueNotTaken, public ::testing::WithParamInterface<MuteRow>
    {};
}

// A full state holds no mute-off byte: an unmuted device reports its gain
// there, which says "mute off" as much as the mute-off byte would.
TEST_P (MuteUnanswered, IsReadFromTheDevicesState)
{
    const MuteRow row = GetParam();
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").model != DeviceModel::unknown; }));
    const auto byte = [] (bool muted) { return std::to_string (muted ? 128 : 64); };
    ASSERT_TRUE (simDid ("set QVR-Mic 4 " + byte (! row.sent)));
    ASSERT_EQ (engine.requestDeviceState ("QVR-Mic"), KIT_SUCCESS);
    ASSERT_EQ (engine.getDeviceRecord ("QVR-Mic").muted, row.sent ? 0 : 1);
    ASSERT_TRUE (simDid ("fault QVR-Mic no-answer=11"));

    values.muted.store (row.sent);
    values.requestDevices.set (RequestFlags::muted, "QVR-Mic");
    flags.raise (RequestFlags::muted);
    loop.runPass();
    ASSERT_TRUE (simDid ("set QVR-Mic 4 " + byte (row.heldAfter)));
    skip (ValueFollower::retryLimit);
    loop.runPass();
    ASSERT_TRUE (allAnswered ("QVR-Mic"));
    skip (ValueFollower::answerWait);
    loop.runPass();

    const auto lines = notTakenLines();
    if (row.line.empty())
    {
        EXPECT_TRUE (lines.empty()) << lines.front();
    }
    else
    {
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_NE (lines.front().find (": QVR-Mic" + notTaken + row.line), std::string::npos) << lines.front();
    }
}

INSTANTIATE_TEST_SUITE_P (
    Rows, MuteUnanswered,
    ::testing::Values (MuteRow { "OffTaken", false, false, "" }, MuteRow { "OnTaken", true, true, "" },
                       MuteRow { "OffNotTaken", false, true, "mute off: the device holds mute on" },
                       MuteRow { "OnNotTaken", true, false, "mute on: the device holds mute off" }),
    [] (const auto& info) { return std::string (info.param.name); });

// A state asked before a value went out (a refresh's, say) tells nothing of
// that value: past the value's limit it ends nothing, and after the value was
// taken it does not put the older value back in the record. The engine's
// clock stands still but for the skips.
TEST_F (ValueNotTaken, AStateAskedBeforeTheValueEndsNothing)
{
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").model != DeviceModel::unknown; }));
    freezeClock();
    ASSERT_TRUE (simDid ("fault QVR-Mic slow=300"));
    ASSERT_EQ (engine.sendVendorCommand ("QVR-Mic", VendorCode::fullState, 0, 0), KIT_SUCCESS);
    sendGain (12.0f);
    // Past the value's limit before that state's answer comes: the value's own state is asked.
    skip (ValueFollower::retryLimit);
    loop.runPass();
    ASSERT_TRUE (allAnswered ("QVR-Mic"));
    skip (ValueFollower::answerWait);
    loop.runPass();

    EXPECT_TRUE (notTakenLines().empty()) << notTakenLines().front();
    EXPECT_EQ (held ("QVR-Mic", 4), 20);
    EXPECT_EQ (engine.getDeviceRecord ("QVR-Mic").mainGain, 12.0f);
}

TEST_F (ValueNotTaken, AStateAskedBeforeTheValueDoesNotPutTheOlderValueBack)
{
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").model != DeviceModel::unknown; }));
    // The state's answer comes after the value's.
    ASSERT_TRUE (simDid ("fault QVR-Mic slow=1500"));
    const size_t mark = sim.mark();
    ASSERT_EQ (engine.sendVendorCommand ("QVR-Mic", VendorCode::fullState, 0, 0), KIT_SUCCESS);
    ASSERT_NE (sim.waitForLine (mark,
                                [] (const std::string& line) {
                                    return line.find ("rx: QVR-Mic TarrowAu ffff 00080002") != std::string::npos;
                                }),
               "")
        << "the state request did not arrive";
    ASSERT_TRUE (simDid ("fault QVR-Mic slow=0"));
    sendGain (12.0f);
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").mainGain == 12.0f; }));
    ASSERT_TRUE (simDid ("fault QVR-Mic slow=1500"));
    const std::string described = ": Updated QVR-Mic device description";
    const auto before = logCount (described);
    ASSERT_EQ (engine.sendVendorCommand ("QVR-Mic", VendorCode::description, 0, 0), KIT_SUCCESS);
    std::vector<float> seen;
    ASSERT_TRUE (passUntil (
        [&] {
            seen.push_back (engine.getDeviceRecord ("QVR-Mic").mainGain);
            return logCount (described) > before;
        },
        15s));
    for (const float gain : seen)
    {
        EXPECT_EQ (gain, 12.0f) << "the record went back";
    }
    EXPECT_TRUE (notTakenLines().empty()) << notTakenLines().front();
    EXPECT_EQ (held ("QVR-Mic", 4), 20);
}
