/*
 * Checks a freshly created domain handler and the helpers for domain UUIDs. The fixture builds a
 * handler for each test, passing a callback that counts state changes through its context pointer,
 * and deletes it afterwards, so each of these tests starts from the state that creation leaves
 * behind. The UUID tests need no handler and work on plain byte values.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kit/domain.h"

namespace
{

void countChange(void* context)
{
    ++*static_cast<int*>(context);
}

class DomainHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velo_domain_handler_callbacks callbacks = {countChange, &changes};
        ASSERT_EQ(velo_domain_handler_new(nullptr, &callbacks, nullptr, &handler), KIT_SUCCESS);
    }

    void TearDown() override { EXPECT_EQ(velo_domain_handler_delete(handler), KIT_SUCCESS); }

    int changes = 0;
    velo_domain_handler* handler = nullptr;
};

TEST_F(DomainHandlerTest, IsIdleWithTheAdHocDomainCurrentFromTheStart)
{
    // Creating the handler already reports one change, so the counter stands at 1 before the test
    // has done anything.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(velo_domain_handler_get_state(handler), (uint32_t)VELO_DOMAIN_HANDLER_IDLE);

    velo_domain_info current;
    // The 0x55 fill proves that the zeros and empty strings checked below were written by the call
    // and were not left over on the stack.
    memset(&current, 0x55, sizeof current);
    ASSERT_EQ(velo_domain_handler_get_current_domain(&current, handler), KIT_SUCCESS);
    EXPECT_EQ(velo_domain_uuid_compare(&current.uuid, &VELO_DOMAIN_UUID_ADHOC), 0);
    EXPECT_EQ(current.id16, 0xFFFF);
    EXPECT_EQ(current.access_policy, 0);
    EXPECT_STREQ(current.name, "");
    EXPECT_STREQ(current.ptp_subdomain, "");
    EXPECT_STREQ(current.role_name, "");
    // The copy leaves out what follows the role name.
    EXPECT_EQ(current.policy_flags, 0u);
    EXPECT_EQ(current.capabilities, 0u);

    EXPECT_EQ(velo_domain_handler_get_current_domain(nullptr, handler), KIT_INVALIDPARAMETER);
    EXPECT_EQ(velo_domain_handler_get_current_domain(&current, nullptr), KIT_INVALIDPARAMETER);
}

TEST_F(DomainHandlerTest, AdHocDomainHasEveryCapabilityButTwentyEight)
{
    struct Case
    {
        uint32_t capability;
        int expected;
    };
    // The rows on both sides of 28 show that only that number is refused, and 40 shows that a
    // number past 31 still counts as present.
    const Case cases[] = {{0, 1}, {1, 1}, {27, 1}, {28, 0}, {29, 1}, {31, 1}, {40, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(velo_domain_handler_current_domain_has_capability(handler, c.capability), c.expected) << c.capability;
    EXPECT_EQ(velo_domain_handler_current_domain_has_capability(nullptr, 0), 0);
}

TEST(DomainUuidTest, TextIsLowerCaseHexInGroups)
{
    velo_domain_uuid counting;
    for (int i = 0; i < 16; i++)
        counting.bytes[i] = (uint8_t)i;
    char text[VELO_DOMAIN_UUID_TEXT_SIZE];
    ASSERT_EQ(velo_domain_uuid_to_string(&counting, text), KIT_SUCCESS);
    EXPECT_STREQ(text, "00010203-0405-0607-0809-0a0b0c0d0e0f");
    ASSERT_EQ(velo_domain_uuid_to_string(&VELO_DOMAIN_UUID_ADHOC, text), KIT_SUCCESS);
    EXPECT_STREQ(text, "ffffffff-ffff-ffff-ffff-ffffffffffff");
    EXPECT_EQ(velo_domain_uuid_to_string(nullptr, text), KIT_INVALIDPARAMETER);
    EXPECT_EQ(velo_domain_uuid_to_string(&counting, nullptr), KIT_INVALIDPARAMETER);
}

TEST(DomainUuidTest, CompareIsZeroOnlyForEqualBytes)
{
    velo_domain_uuid a = VELO_DOMAIN_UUID_ADHOC;
    velo_domain_uuid b = VELO_DOMAIN_UUID_ADHOC;
    EXPECT_EQ(velo_domain_uuid_compare(&a, &b), 0);
    // Changing only the last byte shows that the comparison reaches all 16.
    b.bytes[15] = 0xFE;
    EXPECT_NE(velo_domain_uuid_compare(&a, &b), 0);
    EXPECT_NE(velo_domain_uuid_compare(&VELO_DOMAIN_UUID_NONE, &a), 0);
}

} // namespace
