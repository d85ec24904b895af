// Test thread: each case runs brolix-sim as a child process in its own private
// network namespace and drives one engine from the test's own thread, which
// marks itself as the engine's event-loop thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/VeloControl.h"
#include "engine/tests/DeviceKindsPrinting.h"
#include "support/BrolixSim.h"
#include "support/SimCommand.h"
#include "support/PrivateNetns.h"

namespace enginesim
{
    using namespace std::chrono_literals;

    class EngineSim : public ::testing::Test
    {
    protected:
        void SetUp() override { REQUIRE_PRIVATE_NETNS(); }

        void TearDown() override
        {
            // What the simulator saw is what tells a failure's cause.
            if (HasFailure())
            {
                for (const auto& line : sim.lines())
                    std::printf ("brolix-sim> %s\n", line.c_str());
                for (const auto& line : logLines())
                    std::printf ("engine log> %s\n", line.c_str());
            }
            engine.requestStop();
            if (helper.joinable())
                helper.join();
        }

        /** brolix-sim with these switches (and its default devices unless some are given). */
        void startSim (const std::vector<std::string>& arguments = {})
        {
            ASSERT_TRUE (sim.start (BROLIX_SIM_PATH, arguments));
            ASSERT_NE (sim.waitFor ("brolix-sim: running"), "");
        }

        /** brolix-sim with these devices (NAME, then its switches) and one manager interface. */
        void startSimWithDevices (const std::vector<std::string>& deviceArguments)
        {
            std::vector<std::string> arguments { "--manager-interface", "velo0=02:00:00:00:00:01" };
            arguments.insert (arguments.end(), deviceArguments.begin(), deviceArguments.end());
            startSim (arguments);
        }

        /** Start-up, then a refresh once discovery has found `count` devices. */
        bool startEngineWithDevices (uint32_t count)
        {
            if (! startEngine())
                return false;
            if (! runUntil ([&] { return engine.getDeviceState().browseDeviceCount.load() >= count; }))
                return false;
            engine.refreshDeviceList();
            return engine.getDeviceNames().size() == count;
        }

        /** One control-input line, done once the simulator answered it ok. */
        ::testing::AssertionResult simDid (const std::string& line) { return brolix::test::simDid (sim, line); }

        /** The body (hexadecimal) of the first message the simulated device
        received whose body starts with `prefix` and that came after the last
        one looked at. */
        std::string received (const std::string& device, const std::string& vendor, const std::string& prefix,
                              std::chrono::milliseconds bound = 5s)
        {
            const std::string marker = "rx: " + device + " " + vendor + " ffff " + prefix;
            const auto end = std::chrono::steady_clock::now() + bound;
            for (;;)
            {
                const std::string line = sim.nextLine (std::chrono::duration_cast<std::chrono::milliseconds> (
                    std::max (end - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration (0))));
                if (line.empty())
                    return {};
                if (const auto at = line.find (marker); at != std::string::npos)
                    return line.substr (at + marker.size() - prefix.size());
            }
        }

        /** True once the simulator has answered a command sent now: every line
            it wrote before is then in, so a request the engine saw answered or
            waited out is on the record. */
        bool simCaughtUp()
        {
            const size_t mark = sim.lineCount();
            const auto answer = [] (const std::string& line) { return line.rfind ("ok list", 0) == 0; };
            return sim.send ("list") && ! sim.waitForLine (mark, answer).empty();
        }

        /** The index of the first of these lines, from `from` on, that starts
            with `start`; lines.size() when none does. */
        static size_t firstLine (const std::vector<std::string>& lines, size_t from, const std::string& start)
        {
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].rfind (start, 0) == 0)
                    return i;
            return lines.size();
        }

        /** Start-up on this thread; true when it reached state 2. */
        bool startEngine()
        {
            engine.initialiseVelo();
            return engine.getState() == VeloControl::ready;
        }

        /** Runs the engine's loop on this thread until the condition holds or the
        bound passes (a guard against a hang, not a timing check). */
        bool runUntil (const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s)
        {
            const auto end = std::chrono::steady_clock::now() + bound;
            while (! condition())
            {
                if (std::chrono::steady_clock::now() >= end)
                    return false;
                engine.processVeloEvents (20ms);
            }
            return true;
        }

        std::vector<std::string> logLines() { return engine.getLog().copyLines(); }

        size_t logCount (const std::string& text)
        {
            size_t count = 0;
            for (const auto& line : logLines())
                count += line.find (text) != std::string::npos ? 1 : 0;
            return count;
        }

        bool logHas (const std::string& text) { return logCount (text) > 0; }

        /** From another thread: waits until the log holds the text, then asks the
        engine to stop. */
        void stopWhenLogged (const std::string& text)
        {
            helper = std::thread ([this, text] {
                const auto end = std::chrono::steady_clock::now() + 20s;
                while (! logHas (text) && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for (2ms);
                engine.requestStop();
            });
        }

        brolix::test::BrolixSim sim;
        VeloControl engine;
        VeloControl::LoopThreadScope loopThread;
        std::thread helper;
    };

} // namespace enginesim
