/*
 * Checks how listedDeviceNames builds the list: entries whose flag is false drop out, the others
 * sort without regard to case, and names alike but for case are ordered by their bytes.
 */
#include "ui/windows/DeviceListButtonsComponent.h"

#include <gtest/gtest.h>

TEST (DeviceListOrder, ByNameIgnoringCaseThenByBytesAndOnlyDevicesThatAnswered)
{
    struct Case
    {
        std::vector<DeviceListEntry> devices;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        { { { "Tandi-06", true }, { "QVR-05", true }, { "Tandi-03", true }, { "QVR-02", true } },
          { "QVR-02", "QVR-05", "Tandi-03", "Tandi-06" } },
        { { { "zeta", true }, { "Alpha", true }, { "beta", true } }, { "Alpha", "beta", "zeta" } },
        // Alike but for case: the exact bytes decide, upper case first.
        { { { "mic", true }, { "MIC", true }, { "Mic", true } }, { "MIC", "Mic", "mic" } },
        { { { "b", true }, { "a", false }, { "c", true } }, { "b", "c" } },
        // Not valid UTF-8: kept byte for byte, in a fixed place.
        { { { "Odd\xff", true }, { "Odd", true } }, { "Odd", "Odd\xff" } },
        { {}, {} },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (listedDeviceNames (c.devices), c.listed);
        // The reversed input catches a sort that leaves equal names in input order: "mic", "MIC",
        // "Mic" must give the same list from either end.
        auto reversed = c.devices;
        std::reverse (reversed.begin(), reversed.end());
        EXPECT_EQ (listedDeviceNames (reversed), c.listed) << "the order of the map does not matter";
    }
}
