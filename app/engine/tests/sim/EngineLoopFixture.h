// Test thread: the engine's event-loop pass against brolix-sim, either run
// pass by pass on the test thread (marked as the loop thread) or on a thread of
// its own, the way the window runs it.
#pragma once

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "EngineSimFixture.h"
#include "engine/VeloLoop.h"

namespace enginesim
{
    class EngineLoop : public EngineSim
    {
    protected:
        void TearDown() override
        {
            stopThread();
            EngineSim::TearDown();
            logFolder.deleteRecursively();
        }

        void startThread()
        {
            thread = std::thread ([this] { loop.run ([this] { return exitRequested.load(); }); });
        }

        /** What the window's timer does while the device list and the browse
            disagree: asks for an automatic refresh every 10 ms, for `duration`.
        */
        void keepAskingForRefreshes (std::chrono::milliseconds duration)
        {
            const auto end = std::chrono::steady_clock::now() + duration;
            while (std::chrono::steady_clock::now() < end)
            {
                engine.getDeviceState().rediscoverRequested.store (1);
                engine.wake();
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        }

        /** What the window does on quit: flags, wake, then wait for the thread. */
        std::chrono::steady_clock::duration stopThread()
        {
            const auto start = std::chrono::steady_clock::now();
            exitRequested.store (true);
            engine.requestStop();
            if (thread.joinable())
                thread.join();
            return std::chrono::steady_clock::now() - start;
        }

        /** From the test thread while the loop runs elsewhere. */
        bool waitFor (const std::function<bool()>& condition, std::chrono::milliseconds bound = 15s)
        {
            const auto end = std::chrono::steady_clock::now() + bound;
            while (! condition())
            {
                if (std::chrono::steady_clock::now() >= end)
                    return false;
                std::this_thread::sleep_for (5ms);
            }
            return true;
        }

        bool hasDevices (const std::set<std::string>& names)
        {
            const auto present = engine.getDeviceNames();
            return std::set<std::string> (present.begin(), present.end()) == names;
        }

        /** Runs passes on this thread until the condition holds. */
        bool passUntil (const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s)
        {
            const auto end = std::chrono::steady_clock::now() + bound;
            while (! condition())
            {
                if (std::chrono::steady_clock::now() >= end)
                    return false;
                loop.runPass();
            }
            return true;
        }

        RequestFlags flags;
        ControlValues values;
        juce::File logFolder { juce::File::createTempFile ("templog") };
        TemperatureLogger temperatureLogger { logFolder };
        VeloLoop loop { engine, flags, values, &temperatureLogger, std::chrono::milliseconds (8000) };
        std::atomic<bool> exitRequested { false };
        std::thread thread;
    };

} // namespace enginesim
