// A control-input line to brolix-sim as a test's step: sent, and taken as done
// only on the simulator's own answer to it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/BrolixSim.h"

namespace brolix::test
{

// Sends the line and waits for the answer to this very line (an earlier
// command's "ok" must not stand for it): what the line changed holds from then
// on. Succeeds when the simulator said ok; otherwise says what it answered.
inline ::testing::AssertionResult simDid(BrolixSim& sim, const std::string& line)
{
    const std::string answer = sim.command(line);
    if (answer.rfind("ok", 0) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "brolix-sim answered \"" << answer << "\" to \"" << line << "\"";
}

} // namespace brolix::test
