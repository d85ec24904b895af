// Test thread (the engine's loop runs on it): switching the host's Velo
// interfaces through the simulated manager, with one and with two networks.
#include "EngineLoopFixture.h"
#include "engine/InterfacePair.h"

using namespace enginesim;

namespace
{
    // Checks how the engine applies a pair of host interfaces through a simulated manager that
    // knows velo0 and velo1. The loop has no thread here: the test calls the engine or runs passes
    // itself, so a new configuration shows up only while runUntil keeps the loop going. A switch
    // is therefore checked in two steps, first the returned status or the log, then the configured
    // pair.
    class EngineInterfaces : public EngineLoop
    {
    protected:
        void startWithNetworks (int networks, const std::vector<std::string>& more = {})
        {
            std::vector<std::string> arguments { "--manager-max-networks",
                                                 std::to_string (networks),
                                                 "--manager-interface",
                                                 "velo0=02:00:00:00:00:01",
                                                 "--manager-interface",
                                                 "velo1=02:00:00:00:00:02",
                                                 "--device",
                                                 "QVR-Mic",
                                                 "--model",
                                                 "qvr" };
            arguments.insert (arguments.end(), more.begin(), more.end());
            startSim (arguments);
            ASSERT_TRUE (startEngine());
        }
    };
} // namespace

TEST_F (EngineInterfaces, TwoNetworksTakeKnownNamesAndNone)
{
    startWithNetworks (2);
    // The names are given in the reverse of the manager's order, so the result shows that the
    // order asked for is kept.
    EXPECT_EQ (engine.setNetworkInterfaces ("velo1", "velo0"), KIT_SUCCESS);
    EXPECT_TRUE (runUntil ([&] { return engine.getConfiguredInterfaces() == InterfacePair { "velo1", "velo0" }; }));
    EXPECT_TRUE (logHas (": Action complete, configuration has been applied!"));

    EXPECT_EQ (engine.setNetworkInterfaces ("None", "None"), KIT_SUCCESS);
    EXPECT_TRUE (runUntil ([&] { return engine.getConfiguredInterfaces() == InterfacePair { "None", "None" }; }));

    const size_t switches = logCount (": Switching to interfaces");
    // One unknown name refuses the whole pair, even though velo0 is known.
    EXPECT_EQ (engine.setNetworkInterfaces ("velo0", "bogus"), KIT_INVALIDDATA);
    EXPECT_TRUE (logHas (": Unknown interface bogus!"));
    EXPECT_EQ (engine.setNetworkInterfaces ("eth9", "None"), KIT_INVALIDDATA);
    EXPECT_TRUE (logHas (": Unknown interface eth9!"));
    // The switching line is logged before the names are checked, so the two refused calls add two
    // lines although nothing is switched.
    EXPECT_EQ (logCount (": Switching to interfaces"), switches + 2);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ (engine.getConfiguredInterfaces(), (InterfacePair { "None", "None" })) << "the configuration stays";
}

TEST_F (EngineInterfaces, OneNetworkRefusesASecondary)
{
    startWithNetworks (1);
    // Both names are known to the manager, so only the number of networks can be the reason for
    // the refusal.
    EXPECT_EQ (engine.setNetworkInterfaces ("velo0", "velo1"), KIT_INVALIDDATA);
    EXPECT_TRUE (logHas (": Error: cannot configure secondary interface a non-redundant system!"));
    EXPECT_EQ (engine.setNetworkInterfaces ("velo1", "None"), KIT_SUCCESS);
    EXPECT_TRUE (runUntil ([&] { return engine.getConfiguredInterfaces().first == "velo1"; }));
}

TEST_F (EngineInterfaces, TheLoopSwitchesWhenTheWindowAsks)
{
    startWithNetworks (2);
    values.interfaceChoice.set ({ "velo1", "None" });
    // The choice and the request must both be in place before the pass, which takes the request
    // and clears it.
    values.interfaceChangeRequested.store (1);
    loop.runPass();
    EXPECT_EQ (values.interfaceChangeRequested.load(), 0);
    EXPECT_TRUE (logHas (": Switching to interfaces velo1, None..."));
    EXPECT_TRUE (runUntil ([&] { return engine.getConfiguredInterfaces().first == "velo1"; }));
}

TEST_F (EngineInterfaces, AStopEndsTheWaitForTheManager)
{
    startWithNetworks (2, { "--manager-drop-set-config", "5" });
    // Set up beforehand because the next call blocks this thread until it returns; the stop has to
    // come from the log line written during that call.
    stopWhenLogged (": Switching to interfaces velo1, velo0...");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (engine.setNetworkInterfaces ("velo1", "velo0"), KIT_INTERRUPTED);
    // The bound of 3 s lies well below the 5 s limit, so a call that merely timed out fails here.
    EXPECT_LT (std::chrono::steady_clock::now() - start, 3s) << "the manager's 5 s request limit ran out instead";
}
