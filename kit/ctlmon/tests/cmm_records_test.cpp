// Helpers over the manager records: building a configuration from the
// options, lookups, and what the state getters hide.
#include "ctlmon/cmm_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Builds one zeroed record with a name and a MAC that varies only in its last byte, so last is
// what tells records apart by MAC.
cmm_interface makeInterface(const std::u16string& name, uint8_t last)
{
    cmm_interface iface = {};
    // Copies the terminator as well: u"eth0" takes (4 + 1) * 2 = 10 bytes. The length is not
    // checked here, so a name must fit the record's array together with its terminator.
    memcpy(iface.name, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    iface.mac[0] = 0x02;
    iface.mac[5] = last;
    return iface;
}

class CmmRecords : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The entries are written directly and count is raised by hand, because
        // cmm_interface_list_add_by_mac needs a filled list to copy from.
        cmm_interface_list_init(&options, CMM_OPTIONS_MAX);
        options.entries[options.count++] = makeInterface(u"eth0", 1);
        options.entries[options.count++] = makeInterface(u"eth1", 2);
        options.entries[options.count++] = makeInterface(u"wlan0", 3);
        cmm_interface_list_init(&config, CMM_CONFIG_MAX);
    }

    // Neither list has defined contents until SetUp has initialised it.
    cmm_interface_list options;
    cmm_interface_list config;
};

} // namespace

TEST_F(CmmRecords, ConfigurationIsBuiltFromTheOptionsByMac)
{
    // The options end in 1, 2 and 3, so a MAC ending in 9 matches none. The failed add must leave
    // the count at 0.
    const uint8_t unknown[6] = {0x02, 0, 0, 0, 0, 9};
    EXPECT_EQ(cmm_interface_list_add_by_mac(&config, &options, unknown), KIT_INVALIDDATA);
    EXPECT_EQ(cmm_interface_list_get_count(&config), 0);

    ASSERT_EQ(cmm_interface_list_add_by_mac(&config, &options, options.entries[2].mac), KIT_SUCCESS);
    ASSERT_EQ(cmm_interface_list_add_empty(&config), KIT_SUCCESS);
    // This MAC is a known one, so the refusal can only come from the list being full.
    EXPECT_EQ(cmm_interface_list_add_by_mac(&config, &options, options.entries[0].mac), KIT_INVALIDPARAMETER);
    EXPECT_EQ(cmm_interface_list_add_empty(&config), KIT_INVALIDPARAMETER);
    ASSERT_EQ(cmm_interface_list_get_count(&config), 2);
    EXPECT_EQ(std::u16string(cmm_interface_list_get(&config, 0)->name), u"wlan0");
    EXPECT_TRUE(cmm_interface_is_set(cmm_interface_list_get(&config, 0)));
    EXPECT_FALSE(cmm_interface_is_set(cmm_interface_list_get(&config, 1)));
    // The index equals the count, one past the last entry, and gives null rather than a spare
    // slot.
    EXPECT_EQ(cmm_interface_list_get(&config, 2), nullptr);
    EXPECT_EQ(kit_get_count16(&config), 2);

    cmm_interface_list_clear(&config);
    EXPECT_EQ(cmm_interface_list_get_count(&config), 0);
    EXPECT_EQ(cmm_interface_list_add_empty(&config), KIT_SUCCESS) << "the capacity survives clearing";
}

TEST_F(CmmRecords, AZeroedConfigurationTakesTwoEntries)
{
    // Zeroed only, without cmm_interface_list_init: the add helpers must still accept two entries
    // and refuse the third.
    cmm_system_config request = {};
    EXPECT_EQ(cmm_interface_list_add_by_mac(&request.interfaces, &options, options.entries[1].mac), KIT_SUCCESS);
    EXPECT_EQ(cmm_interface_list_add_empty(&request.interfaces), KIT_SUCCESS);
    EXPECT_EQ(cmm_interface_list_add_empty(&request.interfaces), KIT_INVALIDPARAMETER);
    EXPECT_EQ(cmm_interface_list_get_count(&request.interfaces), 2);
    EXPECT_EQ(std::u16string(cmm_interface_list_get(&request.interfaces, 0)->name), u"eth1");
}

TEST_F(CmmRecords, LookupsCompareNamesExactly)
{
    EXPECT_EQ(cmm_interface_list_find_by_name(&options, u"eth1"), &options.entries[1]);
    // Neither a difference in case nor a mere prefix is a match.
    EXPECT_EQ(cmm_interface_list_find_by_name(&options, u"ETH1"), nullptr);
    EXPECT_EQ(cmm_interface_list_find_by_name(&options, u"eth"), nullptr);
    EXPECT_EQ(cmm_interface_list_find_by_mac(&options, options.entries[2].mac), &options.entries[2]);
    EXPECT_EQ(cmm_interface_get_mac(&options.entries[0])[5], 1);
}

TEST_F(CmmRecords, StateGettersFollowTheStatus)
{
    // Both lists stay empty throughout, so a non-null result below depends on the status and not
    // on the number of entries.
    cmm_state state = {};
    cmm_interface_list_init(&state.current, CMM_CONFIG_MAX);
    cmm_interface_list_init(&state.pending, CMM_CONFIG_MAX);
    struct Case
    {
        uint16_t status;
        const char* text;
        bool current;
        bool pending;
    };
    // Only the unknown status hides the current list, and only the changing status shows the
    // pending one. The value 9 has no name: it gets the fallback text and still shows the current
    // list.
    const Case cases[] = {
        {CMM_STATUS_UNKNOWN, "Unknown", false, false},
        {CMM_STATUS_READY, "Ready", true, false},
        {CMM_STATUS_CHANGING, "Changing", true, true},
        {CMM_STATUS_INVALID_CONFIG, "Invalid Config", true, false},
        {CMM_STATUS_OPTIONS_CHANGED, "Options Changed", true, false},
        {9, "???", true, false},
    };
    for (const Case& c : cases)
    {
        state.status = c.status;
        EXPECT_STREQ(cmm_system_status_to_string(c.status), c.text);
        EXPECT_EQ(cmm_state_get_current_interfaces(&state) != nullptr, c.current) << c.text;
        EXPECT_EQ(cmm_state_get_pending_interfaces(&state) != nullptr, c.pending) << c.text;
    }
}

TEST_F(CmmRecords, StatesCompareByContentNotBySpareBytes)
{
    cmm_state a = {};
    cmm_state b = {};
    cmm_interface_list_init(&a.current, CMM_CONFIG_MAX);
    cmm_interface_list_init(&b.current, CMM_CONFIG_MAX);
    a.process_count = b.process_count = 1;
    strcpy(a.processes[0].name, "x");
    strcpy(b.processes[0].name, "x");
    // With process_count at 1 only index 0 is compared, so this id makes no difference, while the
    // flag set next lies within the count and does.
    b.processes[1].id = 77; // beyond the count
    EXPECT_TRUE(cmm_state_equal(&a, &b));
    b.processes[0].flag = 1;
    EXPECT_FALSE(cmm_state_equal(&a, &b));
}
