// Thread: test. The map a refresh builds from a browse result.
#include <gtest/gtest.h>

#include "engine/RefreshedMap.h"
#include "engine/tests/DeviceKindsPrinting.h"

namespace
{
    // Checks how a refresh carries records over from the current map to the names just found, and
    // which device handles it reports as dropped. Handles here are small numbers cast to pointers,
    // good for comparing but never to be dereferenced. The second refresh starts from the result
    // of the first.
    dr_device* fakeHandle (uintptr_t n) { return reinterpret_cast<dr_device*> (n); }
} // namespace

TEST (RefreshedMap, KnownNamesKeepTheirRecordsNewOnesGetDefaultsGoneOnesAreDropped)
{
    DeviceMap current;
    DeviceRecord& kept = current.findOrInsert ("Tandi-8ch");
    kept.model = DeviceModel::brolixTandi;
    kept.mainGain = 12.0f;
    kept.temperature = { 40.0f, 36.5f, 32.0f };
    kept.lastAlertedStatus = 0x1e;
    kept.routingDevice = fakeHandle (1);
    current.findOrInsert ("Gone").routingDevice = fakeHandle (2);
    // This record has no handle, so its removal must not put a null pointer into the dropped list.
    current.findOrInsert ("GoneUnopened");

    // Discovery compares names ignoring case; the map keeps both apart.
    const auto refreshed = buildRefreshedMap (current, { "Tandi-8ch", "a", "A" });

    EXPECT_EQ (refreshed.devices.size(), 3u);
    const DeviceRecord* tandi = refreshed.devices.find ("Tandi-8ch");
    ASSERT_NE (tandi, nullptr);
    EXPECT_EQ (tandi->model, DeviceModel::brolixTandi);
    EXPECT_EQ (tandi->mainGain, 12.0f);
    EXPECT_EQ (tandi->temperature[1], 36.5f);
    EXPECT_EQ (tandi->lastAlertedStatus, 0x1e);
    EXPECT_EQ (tandi->routingDevice, fakeHandle (1));
    for (const char* name : { "a", "A" })
    {
        const DeviceRecord* fresh = refreshed.devices.find (name);
        ASSERT_NE (fresh, nullptr) << name;
        EXPECT_EQ (fresh->name, name);
        EXPECT_EQ (fresh->model, DeviceModel::unknown);
        EXPECT_EQ (fresh->routingDevice, nullptr);
    }
    // The handle of the kept record is absent here because that record still holds it.
    EXPECT_EQ (refreshed.dropped, (std::vector<dr_device*> { fakeHandle (2) }));

    // A later result without "A" drops its record only.
    const auto later = buildRefreshedMap (refreshed.devices, { "a", "Tandi-8ch" });
    EXPECT_TRUE (later.devices.contains ("a"));
    EXPECT_FALSE (later.devices.contains ("A"));
    // The record for "A" did go, but it never had a handle to report.
    EXPECT_TRUE (later.dropped.empty());
}
