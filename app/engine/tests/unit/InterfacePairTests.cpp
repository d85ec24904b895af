// Thread: test. The interface pair start-up corrects, and the one it keeps.
#include <gtest/gtest.h>

#include "engine/InterfacePair.h"

TEST (InterfacePair, StartUpCorrectsNoInterfaceOrOneTwice)
{
    const std::vector<std::string> options { "eth0", "eth1", "None" };
    struct Case
    {
        InterfacePair configured;
        std::optional<InterfacePair> corrected;
    } cases[] = {
        { { "None", "None" }, InterfacePair { "eth0", "None" } },
        { { "none", "NONE" }, InterfacePair { "eth0", "None" } },
        { { "eth1", "eth1" }, InterfacePair { "eth1", "None" } },
        { { "eth0", "None" }, std::nullopt },
        { { "eth0", "eth1" }, std::nullopt },
        { { "None", "eth1" }, std::nullopt },
        // Names differing in letter case are two interfaces.
        { { "eth0", "ETH0" }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (correctedInterfacePair (c.configured, options), c.corrected)
            << c.configured.first << ", " << c.configured.second;

    EXPECT_EQ (correctedInterfacePair ({ "None", "None" }, {}), (InterfacePair { "None", "None" }));
}
