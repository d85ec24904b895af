// Test thread (the engine's loop runs on it): start-up against brolix-sim, with
// both services, with either missing, with a manager that comes late, and
// quitting in the middle of each wait.
#include "EngineSimFixture.h"

#include <chrono>

#include "engine/InterfacePair.h"

using namespace enginesim;

TEST_F (EngineSim, StartUpReachesReadyWithRegistrationsConfirmed)
{
    startSim();
    ASSERT_TRUE (startEngine());
    EXPECT_TRUE (logHas (": Acquired options and state for ctlmon manager"));
    EXPECT_TRUE (logHas (": Ctlmon control registration successful"));
    EXPECT_TRUE (logHas (": Ctlmon status registration successful"));
    EXPECT_TRUE (logHas (": Ctlmon device subscribe registration successful"));
    EXPECT_TRUE (logHas (": Subscribing for status messages from ALL devices"));
    EXPECT_FALSE (logHas ("Unexpected subscription response"));

    // Teardown releases every kit object, so the environment goes too.
    engine.shutdown();
    EXPECT_FALSE (logHas (": Error deleting environment"));
}

TEST_F (EngineSim, StartUpReadsTheManagersInterfacesAndAppliesThem)
{
    startSim ({ "--manager-interface", "velo0=02:00:00:00:00:01", "--manager-interface", "velo1=02:00:00:00:00:02" });
    ASSERT_TRUE (startEngine());
    EXPECT_EQ (engine.getConfiguredInterfaces(), (InterfacePair { "velo0", "None" }));
    EXPECT_EQ (engine.getInterfaceNames(), (std::vector<std::string> { "velo0", "velo1", "None" }));
    // A configuration that needs no correction is applied once, at the end.
    EXPECT_EQ (logCount (": Switching to interfaces velo0, None..."), 1u);
    EXPECT_TRUE (logHas (": Action complete, configuration has been applied!"));
    EXPECT_FALSE (logHas ("NOBUFS"));
}

TEST_F (EngineSim, WithoutManagerStartUpWaitsAndQuitsAtOnce)
{
    startSim ({ "--manager-port", "0" });
    stopWhenLogged (": Waiting for ctlmon manager connection...");
    engine.initialiseVelo();
    EXPECT_EQ (engine.getState(), VeloControl::notInitialised);
    EXPECT_TRUE (logHas (": Connecting..."));
    EXPECT_FALSE (logHas (": Connected to ctlmon manager"));
    // Start-up is abandoned, not retried, once the engine was told to stop.
    engine.initialiseVelo();
    EXPECT_EQ (logCount (": Connecting..."), 1u);
}

TEST_F (EngineSim, AManagerThatComesLateIsConnectedTo)
{
    startSim ({ "--manager-port", "0" });
    // A second simulator brings the manager (its own local service stays off).
    brolix::test::ChildProcess manager;
    helper = std::thread ([&] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (! logHas (": Waiting for ctlmon manager connection...") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (2ms);
        if (! manager.start (BROLIX_SIM_PATH, { "--ctlmon-port", "0", "--device", "Late-Host", "--no-record" }))
            engine.requestStop();
    });
    ASSERT_TRUE (startEngine());
    EXPECT_TRUE (logHas (": Acquired options and state for ctlmon manager"));
    helper.join();
}

TEST_F (EngineSim, WithoutLocalServiceStartUpWaitsAndQuitsAtOnce)
{
    startSim ({ "--ctlmon-port", "0" });
    stopWhenLogged (": Acquired options and state for ctlmon manager");
    engine.initialiseVelo();
    // Quitting while the CtlMon client connects ends the wait; start-up goes
    // on without waiting for the registrations.
    EXPECT_EQ (engine.getState(), VeloControl::ready);
    EXPECT_FALSE (logHas (": Ctlmon control registration successful"));
}

TEST_F (EngineSim, RefusingManagerIsAskedAgainUntilQuit)
{
    startSim ({ "--manager-connect-result", "5" });
    const auto connectingLines = [&] { return logCount (": Client connection state is now"); };
    helper = std::thread ([&] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        // A refusal, then at least one more attempt: the client connects again by itself.
        while (logCount (": Got an event, flags=") < 3 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (2ms);
        engine.requestStop();
    });
    engine.initialiseVelo();
    EXPECT_EQ (engine.getState(), VeloControl::notInitialised);
    EXPECT_GE (connectingLines(), 2u);
}

TEST_F (EngineSim, AManagerLostAfterStartUpIsConnectedAgain)
{
    // The manager answers the connection, then falls silent: the client
    // declares it lost after its keepalive limit (31 s), and the engine
    // connects again instead of leaving the interface list as it was.
    startSim ({ "--manager-mute-after-connect" });
    ASSERT_TRUE (startEngine());
    EXPECT_TRUE (runUntil ([&] { return logCount (": Client connection state is now CONNECTING") >= 2; }, 60s));
    EXPECT_TRUE (logHas (": Client connection state is now INITIALISED"));
}

// A registration whose answer never comes fails at the client after its
// time-out; start-up sends it again instead of waiting for it forever.
TEST_F (EngineSim, ARegistrationThatFailedIsSentAgain)
{
    startSim();
    for (const char* command : { "ctlmon drop 0x300 1", "ctlmon drop 0x301 1" })
    {
        ASSERT_TRUE (simDid (command));
    }
    // A guard: stops a start-up that never ends.
    helper = std::thread ([this] {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (engine.getState() != VeloControl::ready && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (10ms);
        if (engine.getState() != VeloControl::ready)
            engine.requestStop();
    });
    engine.initialiseVelo();
    EXPECT_EQ (engine.getState(), VeloControl::ready);
    EXPECT_TRUE (engine.keepWaiting()) << "start-up ended by the guard, not by its registrations";
    EXPECT_TRUE (logHas (": Ctlmon control registration successful"));
    EXPECT_TRUE (logHas (": Ctlmon status registration successful"));
}
