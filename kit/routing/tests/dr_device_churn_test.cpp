// Opening and closing devices many times, the way the application refreshes
// its list (each open replaces the factory while other devices still use the
// old one), must not leave descriptors behind.
#include <dirent.h>

#include "routing_fixture.h"

using sim::routing::DeviceModel;

// Opens and closes two devices in turn a thousand times, with a new factory before each open, and
// compares the number of open descriptors early on with the number at the end. openDescriptors
// counts the entries of /proc/self/fd; the dot entries and the directory's own descriptor are
// counted too, but alike each time, so only the difference matters. Each new device must complete
// a ping before the next round, so its sockets have been in use.
static int openDescriptors()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    while (readdir(dir) != nullptr)
        ++count;
    closedir(dir);
    return count;
}

class DeviceChurn : public RoutingFixture
{
protected:
    // Two devices opened in turns, each open on a new factory.
    void churn(int opens, const std::function<dr_device*(const char*)>& open)
    {
        dr_device* handles[2] = {nullptr, nullptr};
        const char* names[2] = {"churn-a", "churn-b"};
        int baseline = -1;
        for (int i = 0; i < opens; ++i)
        {
            const int k = i % 2;
            if (handles[k] != nullptr)
            {
                ASSERT_EQ(dr_device_close(handles[k]), KIT_SUCCESS);
                handles[k] = nullptr;
            }
            kit_error deleted = dr_devices_delete(factory);
            // KIT_INVALIDSTATE is accepted because the other device may still use the old factory.
            ASSERT_TRUE(deleted == KIT_SUCCESS || deleted == KIT_INVALIDSTATE);
            factory = nullptr;
            ASSERT_EQ(dr_devices_new_common(env, nullptr, &factory), KIT_SUCCESS);
            handles[k] = open(names[k]);
            ASSERT_NE(handles[k], nullptr);

            log.completions = 0;
            ASSERT_EQ(dr_device_ping(handles[k], CallbackLog::onComplete, nullptr), KIT_SUCCESS);
            ASSERT_TRUE(pumpUntil([&] { return log.completions == 1; }));
            ASSERT_EQ(log.lastResult, KIT_SUCCESS);
            // After ten opens both handles are live, just as after the loop, so the two counts
            // compare like with like. Fewer than ten opens would leave the baseline at -1.
            if (i == 9)
                baseline = openDescriptors();
        }
        const int after = openDescriptors();
        EXPECT_LE(after, baseline);
        for (dr_device*& handle : handles)
            if (handle != nullptr)
                dr_device_close(handle);
        pass();
    }

    CallbackLog log;
};

TEST_F(DeviceChurn, ThousandOpensWithExplicitAddressesKeepTheDescriptorCount)
{
    server.addDevice(DeviceModel::withChannels("churn-a"));
    server.addDevice(DeviceModel::withChannels("churn-b"));
    startServer();
    churn(1000, [&](const char* name) {
        dr_device_config config{};
        config.name = name;
        config.address_count = 1;
        config.addresses[0] = loopbackAddress(server.portOf(name));
        dr_device* device = nullptr;
        EXPECT_EQ(dr_device_open_with_config(factory, &config, &device), KIT_SUCCESS);
        if (device != nullptr)
            dr_device_set_context(device, &log);
        return device;
    });
}
