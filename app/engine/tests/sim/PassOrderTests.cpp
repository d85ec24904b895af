// Test thread (passes run on it): the order in which one pass sends the
// window's changes, read from what the simulated device received.
#include "EngineLoopFixture.h"

#include <cstdio>

using namespace enginesim;

namespace
{
    struct Sent
    {
        int flag;
        uint16_t code; // 11 set parameter, 12 save or reset
        uint8_t what;  // the parameter id, or the value of code 12

        std::string text() const
        {
            char buffer[24];
            std::snprintf (buffer, sizeof buffer, "%u:%u", (unsigned) code, (unsigned) what);
            return buffer;
        }
    };

    // Every flag that sends one message, in the order a pass consumes them:
    // the single values, the calibration trims, then channel by channel, then
    // the channel pairs.
    std::vector<Sent> passOrder (uint8_t levelParameter)
    {
        std::vector<Sent> order {
            { RequestFlags::mainGain, 11, 4 },      { RequestFlags::rotation, 11, 34 },
            { RequestFlags::tilt, 11, 35 },         { RequestFlags::roll, 11, 36 },
            { RequestFlags::leds, 11, 69 },         { RequestFlags::brightness, 11, 70 },
            { RequestFlags::muted, 11, 4 },         { RequestFlags::level, 11, levelParameter },
            { RequestFlags::mode, 11, 19 },         { RequestFlags::orientation, 11, 29 },
            { RequestFlags::pattern, 11, 30 },      { RequestFlags::width, 11, 31 },
            { RequestFlags::makeUpGain, 11, 32 },   { RequestFlags::calibrationSave, 11, 28 },
            { RequestFlags::saveSettings, 12, 1 },  { RequestFlags::resetSettings, 12, 2 },
            { RequestFlags::outputLayout, 11, 33 }, { RequestFlags::ambisonicFuMa, 11, 71 },
        };
        for (int c = 0; c < RequestFlags::numChannels; ++c)
            order.push_back ({ RequestFlags::calibrationTrim (c), 11, (uint8_t) (20 + c) });
        for (int c = 0; c < RequestFlags::numChannels; ++c)
        {
            order.push_back ({ RequestFlags::highPass (c), 11, (uint8_t) (37 + c) });
            order.push_back ({ RequestFlags::trim (c), 11, (uint8_t) (61 + c) });
            order.push_back ({ RequestFlags::polarityInverted (c), 11, (uint8_t) (45 + c) });
            order.push_back ({ RequestFlags::limiter (c), 11, (uint8_t) (53 + c) });
            order.push_back ({ RequestFlags::channelGain (c), 11, (uint8_t) (5 + c) });
        }
        for (int p = 0; p < RequestFlags::numChannelPairs; ++p)
            order.push_back ({ RequestFlags::channelPair (p), 11, (uint8_t) (13 + p) });
        return order;
    }

    class EnginePassOrder : public EngineLoop
    {
    protected:
        /** The next `count` parameter, save and reset messages the device got, as code:what. */
        std::vector<std::string> nextSent (size_t count)
        {
            std::vector<std::string> sent;
            const std::string prefix = "rx: Plindar-Amb TarrowAu ffff ";
            while (sent.size() < count)
            {
                const std::string line = sim.nextLine (5s);
                if (line.empty())
                    break;
                const auto at = line.find (prefix);
                if (at == std::string::npos)
                    continue;
                const std::string hex = line.substr (at + prefix.size());
                if (hex.compare (0, 8, "000b0002") == 0)
                    sent.push_back ("11:" + std::to_string (std::stoul (hex.substr (10, 2), nullptr, 16)));
                else if (hex.compare (0, 8, "000c0002") == 0)
                    sent.push_back ("12:" + std::to_string (std::stoul (hex.substr (14, 2), nullptr, 16)));
            }
            return sent;
        }
    };
} // namespace

// A pass takes the raised flags in a fixed order (the client holds ten
// requests at a time, so the table goes in overlapping groups of eight: every
// neighbouring pair is checked within one pass).
TEST_F (EnginePassOrder, OnePassSendsTheFlagsInItsFixedOrder)
{
    startSimWithDevices ({ "--device", "Plindar-Amb", "--model", "plindar" });
    ASSERT_TRUE (startEngineWithDevices (1));
    values.deviceName.set ("Plindar-Amb");
    // Passes do nothing but take the flags: no refresh in between.
    engine.getDeviceState().rediscoverRequested.store (0);
    // The level flag sends parameter 17 in the unprocessed mode, which the
    // mode flag (choice 1) keeps.
    values.mode = DeviceMode::unprocessed;
    flags.raise (RequestFlags::mode);
    loop.runPass();
    ASSERT_TRUE (runUntil ([&] { return engine.getDeviceRecord ("Plindar-Amb").mode == DeviceMode::unprocessed; }, 5s));
    ASSERT_EQ (nextSent (1), std::vector<std::string> { "11:19" });
    const auto order = passOrder (17);

    for (size_t first = 0; first + 1 < order.size(); first += 7)
    {
        const size_t end = std::min (first + 8, order.size());
        std::vector<std::string> expected;
        // Raised last to first: the order sent is the pass's, not the raising's.
        for (size_t i = end; i-- > first;)
            flags.raise (order[i].flag);
        for (size_t i = first; i < end; ++i)
            expected.push_back (order[i].text());
        loop.runPass();
        EXPECT_EQ (nextSent (expected.size()), expected) << "from entry " << first;
        for (size_t i = first; i < end; ++i)
            EXPECT_FALSE (flags.isRaised (order[i].flag));
        // The answers free the client's request slots for the next group.
        runUntil ([] { return false; }, 300ms);
    }
}
