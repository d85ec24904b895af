// Test thread (the engine's loop runs on it): values set as the window sets
// them, while the device answers late (the simulator's slow fault) and takes,
// refuses or clamps them. Each row is one control, one answer delay, one
// pattern of values and one outcome: the device ends at the last value set
// (or what it keeps of it), the record ends with what the device holds and,
// once the last value was sent, moves to nothing but the last value or what
// the device holds; a line comes only for a value not taken, names the last
// value, tells what the device holds truly, and comes at once for a refusal.
// The engine's time is the steady clock: the delays are the device's own.
#include "EngineLoopFixture.h"

#include "engine/ValueFollower.h"
#include "engine/protocol/DeviceParameterBlock.h"
#include "engine/protocol/ParameterEncoding.h"
#include "engine/protocol/ParameterText.h"

using namespace enginesim;
using namespace ParameterEncoding;
namespace Id = DeviceParameterBlock;

namespace
{
    enum class Kind
    {
        mainGain,
        mute,
        channelPair,
        mode,
        trim
    };

    enum class Pattern
    {
        one,
        twoAfter300ms,
        twoAfter1200ms,
        heldThenAnother,
        drag
    };

    enum class Outcome
    {
        taken,
        refused,
        clamped
    };

    /** A control the window sets, its values as bytes (the device's own value first). */
    struct Control
    {
        std::string device;
        int flag;
        uint8_t id;
        std::vector<uint8_t> bytes;
        uint8_t clampedTo; // the highest byte the clamp fault keeps
        std::function<void (ControlValues&, uint8_t)> set;
        std::function<uint8_t (const DeviceRecord&)> recordByte;
        /** The control's byte in the device's own byte for the parameter. */
        std::function<uint8_t (int)> fromDevice = [] (int b) { return (uint8_t) b; };
    };

    Control controlOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::mainGain:
                // 0 dB first, then 12, 5, 1, 9, 3, 10, 2, 7, 4 dB.
                return { "QVR-Mic",
                         RequestFlags::mainGain,
                         Id::mainGain,
                         { 8, 20, 13, 9, 17, 11, 18, 10, 15, 12 },
                         14,
                         [] (ControlValues& v, uint8_t b) { v.mainGain.store ((float) b - 8.0f); },
                         [] (const DeviceRecord& r) { return encodeMainGain (r.mainGain); } };
            case Kind::mute:
                return { "QVR-Mic",
                         RequestFlags::muted,
                         Id::muted,
                         { 64, 128, 64, 128, 64, 128, 64, 128, 64, 128 },
                         255, // a mute is never clamped
                         [] (ControlValues& v, uint8_t b) { v.muted.store (b == Id::muteOn); },
                         [] (const DeviceRecord& r) { return encodeMuted (r.muted != 0); },
                         // An unmuted device holds its gain byte there.
                         [] (int b) { return encodeMuted (b == Id::muteOn); } };
            case Kind::channelPair:
                return { "Tandi-8ch",
                         RequestFlags::channelPair (0),
                         Id::channelPair (0),
                         { 0x00, 0x30, 0x3C, 0x32, 0x0C, 0x33, 0x03, 0x3F, 0x01, 0x31 },
                         0x0C,
                         [] (ControlValues& v, uint8_t b) {
                             v.phantomPower[0].store ((b & 0x30) != 0);
                             v.phantomPower[1].store ((b & 0x0C) != 0);
                             v.channelMute[0].store ((b & 0x02) != 0);
                             v.channelMute[1].store ((b & 0x01) != 0);
                         },
                         [] (const DeviceRecord& r) {
                             return encodeChannelPair (r.phantomPower[0] != 0,
                                                       r.phantomPower[1] != 0,
                                                       r.channelMute[0] != 0,
                                                       r.channelMute[1] != 0);
                         } };
            case Kind::mode:
                // The QVR's modes: unprocessed (0), pattern (2), calibration (3); it starts unprocessed.
                return { "QVR-Mic",
                         RequestFlags::mode,
                         Id::mode,
                         { 0, 2, 3, 0, 3, 2, 0, 2, 3, 2 },
                         2,
                         [] (ControlValues& v, uint8_t b) { v.mode.store (static_cast<DeviceMode> (b + 1)); },
                         [] (const DeviceRecord& r) { return encodeMode (r.mode); } };
            case Kind::trim:
                // 0 dB first, then 1, 2, -1, 0.5, 1.5, -2, 2.5, -0.5, 3 dB.
                return { "Tandi-8ch",
                         RequestFlags::trim (0),
                         Id::trim (0),
                         { 30, 40, 50, 20, 35, 45, 10, 55, 25, 60 },
                         35,
                         [] (ControlValues& v, uint8_t b) { v.trim[0].store ((float) b / 10.0f - 3.0f); },
                         [] (const DeviceRecord& r) { return encodeTrim (r.trim[0]); } };
        }
        return {};
    }

    /** Which of the control's bytes are set, in order, and how far apart. */
    struct Steps
    {
        std::vector<size_t> indices;
        std::chrono::milliseconds gap;
    };

    Steps stepsOf (Pattern pattern)
    {
        switch (pattern)
        {
            case Pattern::one:
                return { { 1 }, 0ms };
            case Pattern::twoAfter300ms:
                return { { 1, 2 }, 300ms };
            case Pattern::twoAfter1200ms:
                return { { 1, 2 }, 1200ms };
            case Pattern::heldThenAnother:
                // A field opened on the device's value, then another typed.
                return { { 0, 1 }, 200ms };
            case Pattern::drag:
                return { { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 40ms };
        }
        return {};
    }

    struct Row
    {
        Kind kind;
        int delayMs;
        Pattern pattern;
        Outcome outcome;
    };

    std::string nameOf (Kind kind)
    {
        static const char* const names[] = { "MainGain", "Mute", "ChannelPair", "Mode", "Trim" };
        return names[(int) kind];
    }

    std::string nameOf (Pattern pattern)
    {
        static const char* const names[] = { "One", "TwoAfter300ms", "TwoAfter1200ms", "HeldThenAnother", "Drag" };
        return names[(int) pattern];
    }

    std::string nameOf (Outcome outcome)
    {
        static const char* const names[] = { "Taken", "Refused", "Clamped" };
        return names[(int) outcome];
    }

    std::string nameOf (const Row& r)
    {
        return nameOf (r.kind) + "_" + std::to_string (r.delayMs) + "ms_" + nameOf (r.pattern) + "_"
               + nameOf (r.outcome);
    }

    std::string rowName (const ::testing::TestParamInfo<Row>& info) { return nameOf (info.param); }

    [[maybe_unused]] void PrintTo (const Row& row, std::ostream* out) { *out << nameOf (row); }

    class SentValues : public EngineLoop, public ::testing::WithParamInterface<Row>
    {
    protected:
        void SetUp() override
        {
            EngineLoop::SetUp();
            startSimWithDevices (
                { "--device", "QVR-Mic", "--model", "qvr", "--device", "Tandi-8ch", "--model", "tandi" });
            ASSERT_TRUE (startEngineWithDevices (2));
            // No automatic refresh: only what the row sends reaches the devices.
            engine.getDeviceState().rediscoverRequested.store (0);
        }

        /** The byte the simulated device holds for a parameter now (-1: no answer). */
        int held (const std::string& device, int id) { return sim.heldByte (device, id); }

        /** One pass, noting the record's byte for the control each time it changes. */
        void pass()
        {
            loop.runPass();
            const int now = control.recordByte (engine.getDeviceRecord (control.device));
            if (recordSeen.empty() || recordSeen.back() != now)
                recordSeen.push_back (now);
            const auto lines = notTakenLines();
            while (lineTimes.size() < lines.size())
                lineTimes.push_back (std::chrono::steady_clock::now());
        }

        void passUntilTime (std::chrono::steady_clock::time_point end)
        {
            while (std::chrono::steady_clock::now() < end)
                pass();
        }

        std::vector<std::string> notTakenLines()
        {
            std::vector<std::string> lines;
            for (const auto& line : logLines())
                if (line.find (" did not take ") != std::string::npos)
                    lines.push_back (line);
            return lines;
        }

        Control control;
        std::vector<int> recordSeen;
        std::vector<std::chrono::steady_clock::time_point> lineTimes;
    };
}

TEST_P (SentValues, EndAsTheDeviceHoldsThem)
{
    const Row row = GetParam();
    control = controlOf (row.kind);
    const Steps steps = stepsOf (row.pattern);
    const std::string& device = control.device;
    values.deviceName.set (device);
    ASSERT_TRUE (passUntil ([&] { return engine.getDeviceRecord (device).model != DeviceModel::unknown; }));
    const uint8_t before = control.bytes[0];
    ASSERT_EQ (control.fromDevice (held (device, control.id)), before);
    ASSERT_EQ (control.recordByte (engine.getDeviceRecord (device)), before);

    const std::string id = std::to_string (control.id);
    ASSERT_TRUE (simDid ("fault " + device + " slow=" + std::to_string (row.delayMs)));
    if (row.outcome == Outcome::refused)
    {
        ASSERT_TRUE (simDid ("fault " + device + " refuse=" + id));
    }
    if (row.outcome == Outcome::clamped)
    {
        ASSERT_TRUE (simDid ("fault " + device + " clamp=" + id + ":" + std::to_string (control.clampedTo)));
    }

    // What the window does as the person sets the control.
    std::chrono::steady_clock::time_point lastSent;
    for (size_t i = 0; i < steps.indices.size(); ++i)
    {
        if (i > 0)
            passUntilTime (lastSent + steps.gap);
        control.set (values, control.bytes[steps.indices[i]]);
        values.requestDevices.set (control.flag, device);
        flags.raise (control.flag);
        lastSent = std::chrono::steady_clock::now();
        // From the last value on, the record is watched from where it stands.
        if (i + 1 == steps.indices.size())
            recordSeen.assign (1, control.recordByte (engine.getDeviceRecord (device)));
        pass();
    }
    const uint8_t last = control.bytes[steps.indices.back()];
    const bool muteByte = row.kind == Kind::mute;
    uint8_t expected = last;
    if (row.outcome == Outcome::refused)
        expected = before;
    if (row.outcome == Outcome::clamped && ! muteByte)
        expected = std::min (last, control.clampedTo);

    // Every answer to the last value's sends is in, and the follow of it ended.
    const auto delay = std::chrono::milliseconds (row.delayMs);
    passUntilTime (lastSent
                   + std::max<std::chrono::milliseconds> (ValueFollower::retryLimit + ValueFollower::answerWait,
                                                          ValueFollower::retryLimit + delay)
                   + 700ms);

    EXPECT_EQ (control.fromDevice (held (device, control.id)), expected) << "the device does not hold what was set";
    EXPECT_TRUE (passUntil ([&] { return control.recordByte (engine.getDeviceRecord (device)) == expected; }, 3s))
        << "the record holds " << control.recordByte (engine.getDeviceRecord (device)) << ", the device "
        << (int) expected;
    // After the last value went out, the record moves only to it or to what the device holds.
    for (size_t i = 1; i < recordSeen.size(); ++i)
    {
        EXPECT_TRUE (recordSeen[i] == last || recordSeen[i] == expected)
            << "the record went from " << recordSeen[i - 1] << " to " << recordSeen[i];
    }

    const auto lines = notTakenLines();
    const std::string lastText =
        ParameterText::controlName (control.id, last) + " " + ParameterText::valueText (control.id, last);
    const std::string noAnswer = ": no answer in time";
    const std::string holdsText = "holds " + ParameterText::heldText (control.id, last, expected);
    // What the device held at some time: its own value, the last one, or (clamped) the bound.
    std::vector<std::string> heldTexts { holdsText, "holds " + ParameterText::heldText (control.id, last, before) };
    if (row.outcome == Outcome::clamped)
        heldTexts.push_back ("holds " + ParameterText::heldText (control.id, last, control.clampedTo));
    for (const auto& line : lines)
    {
        // A line tells only what is known: what the device holds, or that no answer came.
        const auto at = line.find (" holds ");
        if (at != std::string::npos)
        {
            EXPECT_NE (std::find (heldTexts.begin(), heldTexts.end(), line.substr (at + 1)), heldTexts.end()) << line;
        }
        else
        {
            EXPECT_NE (line.find (noAnswer), std::string::npos) << line;
        }
    }
    const std::string named = ": " + device + " did not take " + lastText + ": ";
    const auto namesLast = [&] (const std::string& line) { return line.find (named) != std::string::npos; };
    if (row.outcome != Outcome::taken && expected == last)
    {
        // Earlier values were not taken (and may be told); the last was.
        EXPECT_EQ (std::count_if (lines.begin(), lines.end(), namesLast), 0);
        return;
    }
    if (expected == last)
    {
        // Taken: no line, but for a device past the limit (whose last word is late).
        if (delay > ValueFollower::retryLimit)
        {
            EXPECT_LE (lines.size(), 1u);
            for (const auto& line : lines)
            {
                EXPECT_NE (line.find (noAnswer), std::string::npos) << line;
            }
        }
        else
        {
            EXPECT_TRUE (lines.empty()) << lines.front();
        }
        return;
    }

    // Not taken: a line names the last value, at once (before the limit,
    // where one or two answer delays are shorter: an answer that cannot be
    // placed has the device's state read).
    const auto it = std::find_if (lines.begin(), lines.end(), namesLast);
    ASSERT_NE (it, lines.end()) << "no line names " << lastText;
    if (it->find (" holds ") != std::string::npos)
    {
        EXPECT_EQ (it->substr (it->find (" holds ") + 1), holdsText) << *it;
    }
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(), namesLast), 1);
    const auto toldAfter = lineTimes[(size_t) (it - lines.begin())] - lastSent;
    const auto bound =
        (2 * delay < ValueFollower::retryLimit ? 2 * delay : ValueFollower::retryLimit + ValueFollower::answerWait)
        + 700ms;
    EXPECT_LE (toldAfter, bound) << "told after "
                                 << std::chrono::duration_cast<std::chrono::milliseconds> (toldAfter).count() << " ms";
    if (2 * delay < ValueFollower::retryLimit)
    {
        EXPECT_EQ (it->find (noAnswer), std::string::npos) << *it;
    }
}

namespace
{
    std::vector<Row> rows()
    {
        std::vector<Row> all;
        const int delays[] = { 0, 300, 800, 1500, 3000, 4800, 6000 };
        const Pattern patterns[] = {
            Pattern::one, Pattern::twoAfter300ms, Pattern::twoAfter1200ms, Pattern::heldThenAnother, Pattern::drag
        };
        // The main gain at every delay, in every pattern, taken and refused.
        for (const int delay : delays)
            for (const auto pattern : patterns)
                for (const auto outcome : { Outcome::taken, Outcome::refused })
                    all.push_back ({ Kind::mainGain, delay, pattern, outcome });
        // Clamped at a few delays.
        for (const int delay : { 0, 300, 1500 })
            for (const auto pattern : { Pattern::one, Pattern::twoAfter1200ms, Pattern::drag })
                all.push_back ({ Kind::mainGain, delay, pattern, Outcome::clamped });
        // Every other control in every pattern, taken early and refused late.
        for (const auto kind : { Kind::mute, Kind::channelPair, Kind::mode, Kind::trim })
            for (const auto pattern : patterns)
            {
                all.push_back ({ kind, 800, pattern, Outcome::taken });
                all.push_back ({ kind, 3000, pattern, Outcome::refused });
            }
        // Each control and outcome at a late delay.
        all.push_back ({ Kind::mainGain, 4800, Pattern::twoAfter1200ms, Outcome::clamped });
        for (const auto kind : { Kind::mute, Kind::channelPair, Kind::mode, Kind::trim })
            for (const auto outcome : { Outcome::taken, Outcome::refused, Outcome::clamped })
                if (kind != Kind::mute || outcome != Outcome::clamped)
                    all.push_back ({ kind, 4800, Pattern::twoAfter1200ms, outcome });
        return all;
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, SentValues, ::testing::ValuesIn (rows()), rowName);
