// Thread: test main thread only.
#include <gtest/gtest.h>

#include "engine/DeviceMap.h"
#include "engine/RequestFlags.h"
#include "engine/tests/DeviceKindsPrinting.h"

// Covers the state kept for each device and the flags that ask for work on it. A DeviceMap holds
// records by value under their exact names: findOrInsert creates a missing record, while find only
// looks and answers null. RequestFlags is one block of indices, with a run of neighbouring indices
// for each per-channel setting; a flag is raised by one side and cleared by the consume that
// reports it.
TEST (DeviceRecord, DefaultRecordShowsANeverHeardDevice)
{
    const DeviceRecord r;
    EXPECT_EQ (r.name, "");
    EXPECT_EQ (r.model, DeviceModel::unknown);
    EXPECT_EQ (r.firmwareMajor, 0);
    EXPECT_EQ (r.firmwareMinor, 0);
    // Text states start as a readable placeholder, whereas the device name and the channel names
    // start empty.
    EXPECT_EQ (r.pullUp, "UNKNOWN");
    EXPECT_EQ (r.clockState, "UNKNOWN");
    EXPECT_EQ (r.ipAddress, "0.0.0.0");
    EXPECT_EQ (r.macAddress, "00:00:00:00:00:00");
    EXPECT_FLOAT_EQ (r.pattern, 0.5f);
    EXPECT_EQ (r.brightness, 1u);
    for (const auto& n : r.txChannelNames)
        EXPECT_TRUE (n.empty());
    EXPECT_EQ (r.routingDevice, nullptr);
    EXPECT_EQ (r.mode, DeviceMode::none);
    EXPECT_EQ (r.temperatureStatusBits, 0);
    for (int c = 0; c < DeviceRecord::numChannels; ++c)
    {
        EXPECT_EQ (r.highPass[(size_t) c], 0);
        EXPECT_EQ (r.channelGain[(size_t) c], 0.0f);
        EXPECT_EQ (r.calibrationTrim[(size_t) c], 0.0f);
    }
}

TEST (DeviceMap, NamesDifferingOnlyInCaseAreTwoDevices)
{
    DeviceMap map;
    map.findOrInsert ("mic-a").model = DeviceModel::plindarVelo;
    map.findOrInsert ("MIC-A").model = DeviceModel::qvrVelo;
    ASSERT_EQ (map.size(), 2u);
    EXPECT_EQ (map.find ("mic-a")->model, DeviceModel::plindarVelo);
    EXPECT_EQ (map.find ("MIC-A")->model, DeviceModel::qvrVelo);
    // A third spelling matches neither entry, so callers must pass the name exactly as it was
    // inserted.
    EXPECT_EQ (map.find ("Mic-A"), nullptr);
}

TEST (DeviceMap, FindOrInsertInsertsOneNamedDefaultRecord)
{
    DeviceMap map;
    auto& first = map.findOrInsert ("x");
    EXPECT_EQ (first.name, "x");
    EXPECT_EQ (first.pullUp, "UNKNOWN");
    // Written through the returned reference, the gain lands in the stored record. The second
    // findOrInsert must hand back that same record and not reset it to defaults.
    first.mainGain = 12.0f;
    auto& second = map.findOrInsert ("x");
    EXPECT_EQ (&first, &second);
    EXPECT_EQ (second.mainGain, 12.0f);
    EXPECT_EQ (map.size(), 1u);
}

TEST (DeviceMap, FindNeverInserts)
{
    DeviceMap map;
    EXPECT_EQ (map.find ("absent"), nullptr);
    EXPECT_TRUE (map.empty());
}

TEST (DeviceMap, InsertReplacesAndCopiesAreIndependent)
{
    DeviceMap map;
    DeviceRecord r;
    r.name = "a";
    r.lastAlertedStatus = 0x1e;
    map.insert ("a", r);
    DeviceMap copy = map;
    // The copy has records of its own, so clearing the status there leaves 0x1e in the original.
    copy.find ("a")->lastAlertedStatus = 0;
    EXPECT_EQ (map.find ("a")->lastAlertedStatus, 0x1e);
    r.model = DeviceModel::brolixTandi;
    // Unlike std::map::insert, which keeps an existing entry, this overwrites the record under the
    // same key.
    map.insert ("a", r);
    EXPECT_EQ (map.find ("a")->model, DeviceModel::brolixTandi);
    EXPECT_EQ (map.size(), 1u);
}

TEST (RequestFlags, RaisedTwiceConsumedOnce)
{
    RequestFlags flags;
    for (int i = 0; i < RequestFlags::count; ++i)
        EXPECT_FALSE (flags.isRaised (i));
    flags.raise (RequestFlags::mainGain);
    flags.raise (RequestFlags::mainGain);
    EXPECT_TRUE (flags.isRaised (RequestFlags::mainGain));
    // A flag is a state and not a counter: two raises before a consume give one true. The isRaised
    // call above doesn't clear it, or this consume would fail.
    EXPECT_TRUE (flags.consume (RequestFlags::mainGain));
    EXPECT_FALSE (flags.consume (RequestFlags::mainGain));
}

TEST (RequestFlags, IndicesMatchTheBlockLayout)
{
    // Channel arguments count from 0 and are added to the start of their run. Checking first or
    // last members pins the borders: limiter (7) is 59, the four channel pairs take 60 to 63, and
    // the channel gains follow from 64 to 71. Inserting a flag in the middle shifts all that come
    // after it.
    EXPECT_EQ (RequestFlags::calibrationTrim (7), 7);
    EXPECT_EQ (RequestFlags::highPass (0), 28);
    EXPECT_EQ (RequestFlags::trim (7), 43);
    EXPECT_EQ (RequestFlags::polarityInverted (0), 44);
    EXPECT_EQ (RequestFlags::limiter (7), 59);
    EXPECT_EQ (RequestFlags::channelPair (3), 63);
    EXPECT_EQ (RequestFlags::channelGain (7), 71);
    EXPECT_EQ (RequestFlags::txChannelName (7), 79);
    EXPECT_EQ (RequestFlags::ambisonicFuMa, 80);
    EXPECT_EQ (RequestFlags::temperatureLog, RequestFlags::count - 1);
}

TEST (RequestFlags, OutOfRangeIndicesAreIgnored)
{
    RequestFlags flags;
    // These are the nearest invalid indices on either side. Raising one does nothing and consuming
    // one reports false, so neither may touch memory outside the block.
    flags.raise (-1);
    flags.raise (RequestFlags::count);
    EXPECT_FALSE (flags.consume (-1));
    EXPECT_FALSE (flags.consume (RequestFlags::count));
}
