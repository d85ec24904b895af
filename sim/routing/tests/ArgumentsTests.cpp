/*
 * Checks how the routing service's command-line switches turn into device settings, and which
 * argument lists are refused.
 */
#include <gtest/gtest.h>

#include "sim/routing/Arguments.h"

using namespace sim::routing;

TEST (RoutingArguments, SwitchesApplyToTheDevicesThatFollow)
{
    ServerConfig config;
    std::string error;
    ASSERT_TRUE (parseArguments (
        { "--device", "a:4440", "--short-form", "--channels", "2", "--from-other-port", "--device", "b" },
        config,
        error))
        << error;
    ASSERT_EQ (config.devices.size(), 2u);
    EXPECT_EQ (config.devices[0].port, 4440);
    // Device a was named before the switches, so it keeps the long form and eight channels; the
    // switches between the two names reach b alone.
    EXPECT_TRUE (config.devices[0].longForm);
    EXPECT_EQ (config.devices[0].channels.size(), 8u);
    EXPECT_EQ (config.devices[1].port, 0);
    EXPECT_FALSE (config.devices[1].longForm);
    EXPECT_EQ (config.devices[1].channels.size(), 2u);
    EXPECT_TRUE (config.devices[1].faults.answerFromOtherPort);

    // Refused in turn: no device at all, a port above 65535, an empty name and an unknown switch.
    for (const std::vector<std::string>& bad : { std::vector<std::string> {},
                                                 { "--device", "x:99999" },
                                                 { "--device", ":1" },
                                                 { "--bogus", "--device", "x" } })
    {
        ServerConfig c;
        EXPECT_FALSE (parseArguments (bad, c, error));
    }
}
