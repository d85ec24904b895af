// Test thread (the engine's loop runs on it): metering follows the selection
// whatever the number of devices, within the client's ten request slots, and
// asks the service for no more than the selection needs.
#include "EngineSimFixture.h"

using namespace enginesim;

namespace
{
    class EngineMeters : public EngineSim
    {
    protected:
        bool levelsMove()
        {
            auto& state = engine.getDeviceState();
            return runUntil (
                [&] {
                    if (state.newMeterData.exchange (0) == 0)
                        return false;
                    return state.meterLevels[0].load() != meteringSilenceDb;
                },
                10s);
        }
    };

    class EngineMetering : public EngineMeters, public ::testing::WithParamInterface<int>
    {};
} // namespace

TEST_P (EngineMetering, TheSelectedDevicesLevelsMove)
{
    const int count = GetParam();
    startSim (
        { "--manager-interface", "velo0=02:00:00:00:00:01", "--devices", std::to_string (count), "--meter-ms", "50" });
    ASSERT_TRUE (startEngine());
    ASSERT_TRUE (runUntil ([&] { return engine.getDeviceState().browseDeviceCount.load() >= (uint32_t) count; }, 30s));

    const std::string first = "QVR-08", last = count >= 64 ? "Tandi-63" : "Tandi-12";
    EXPECT_EQ (engine.setMeteringDevice (first), KIT_SUCCESS);
    EXPECT_TRUE (levelsMove()) << first;
    EXPECT_EQ (engine.setMeteringDevice (last), KIT_SUCCESS);
    EXPECT_TRUE (levelsMove()) << last;
    EXPECT_EQ (engine.getMeteringDevice(), last);
}

// Selections faster than the service answers fill the client's slots: the
// ones refused for want of a slot go out later, and the last selection wins.
TEST_P (EngineMetering, SelectionsFasterThanTheAnswersEndOnTheLastOne)
{
    const int count = GetParam();
    startSim (
        { "--manager-interface", "velo0=02:00:00:00:00:01", "--devices", std::to_string (count), "--meter-ms", "50" });
    ASSERT_TRUE (startEngine());
    ASSERT_TRUE (runUntil ([&] { return engine.getDeviceState().browseDeviceCount.load() >= (uint32_t) count; }, 30s));

    for (const char* name : { "Plindar-01", "QVR-02", "Tandi-03", "Plindar-04", "QVR-05", "Tandi-06", "Plindar-07" })
        engine.setMeteringDevice (name);
    EXPECT_TRUE (levelsMove());
    EXPECT_EQ (engine.getMeteringDevice(), "Plindar-07");
}

// What a selection asks of the service, counted on the service's own lines:
// the subscription of the device selected and the end of the one metered
// until now, and nothing for the other devices, however many there are.
TEST_P (EngineMetering, ASelectionCostsOneSubscribeAndOneUnsubscribe)
{
    const int count = GetParam();
    startSim (
        { "--manager-interface", "velo0=02:00:00:00:00:01", "--devices", std::to_string (count), "--meter-ms", "50" });
    ASSERT_TRUE (startEngine());
    ASSERT_TRUE (runUntil ([&] { return engine.getDeviceState().browseDeviceCount.load() >= (uint32_t) count; }, 30s));
    // Every device in the list, as the window has them.
    engine.refreshDeviceList();
    ASSERT_EQ (engine.getDeviceNames().size(), (size_t) count);
    runUntil ([] { return false; }, 300ms);
    ASSERT_TRUE (simCaughtUp());

    const std::string last = count >= 64 ? "Tandi-63" : "Tandi-12";
    const struct
    {
        std::string selected, dropped;
    } selections[] = { { "QVR-08", "" }, { last, "QVR-08" }, { "Plindar-01", last } };
    for (const auto& selection : selections)
    {
        SCOPED_TRACE (selection.selected);
        const size_t from = sim.lineCount();
        EXPECT_EQ (engine.setMeteringDevice (selection.selected), KIT_SUCCESS);
        EXPECT_TRUE (levelsMove());
        // Requests that trail the selection would come while the levels move.
        runUntil ([] { return false; }, 300ms);
        ASSERT_TRUE (simCaughtUp());
        std::vector<std::string> subscribed, unsubscribed;
        const auto lines = sim.lines();
        for (size_t i = from; i < lines.size(); ++i)
        {
            if (lines[i].rfind ("ctlmon: subscribe metering ", 0) == 0)
                subscribed.push_back (lines[i].substr (27));
            if (lines[i].rfind ("ctlmon: unsubscribe metering ", 0) == 0)
                unsubscribed.push_back (lines[i].substr (29));
        }
        EXPECT_EQ (subscribed, std::vector<std::string> { selection.selected });
        EXPECT_EQ (unsubscribed,
                   selection.dropped.empty() ? std::vector<std::string>()
                                             : std::vector<std::string> { selection.dropped });
    }
}

INSTANTIATE_TEST_SUITE_P (Devices, EngineMetering, ::testing::Values (12, 64));

// The engine started again (a new client, without subscriptions) meters the
// device still selected without another selection.
TEST_F (EngineMeters, TheSelectionSurvivesARestartOfTheEngine)
{
    startSim ({ "--manager-interface", "velo0=02:00:00:00:00:01", "--devices", "3", "--meter-ms", "50" });
    ASSERT_TRUE (startEngine());
    EXPECT_EQ (engine.setMeteringDevice ("QVR-02"), KIT_SUCCESS);
    EXPECT_TRUE (levelsMove());
    engine.shutdown();
    ASSERT_TRUE (startEngine());
    EXPECT_TRUE (levelsMove());
}
