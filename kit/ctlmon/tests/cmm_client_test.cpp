// What the manager client needs from its environment.
#include "ctlmon/cmm_client.h"

#include <gtest/gtest.h>

#include "kit/vapi_env.h"

TEST(CmmClient, NeedsAnEnvironmentWithAComponentList)
{
    EXPECT_EQ(cmm_client_new(nullptr), nullptr);
    kit_env bare = {};
    EXPECT_EQ(cmm_client_new(&bare), nullptr);

    vapi_env* env = nullptr;
    ASSERT_EQ(vapi_env_new(&env), KIT_SUCCESS);
    cmm_client* client = cmm_client_new(vapi_env_get_kit_env(env));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(cmm_client_get_connection_state(client), static_cast<uint32_t>(CMM_STATE_DISCONNECTED));
    EXPECT_EQ(cmm_client_get_options(client), nullptr);
    EXPECT_EQ(cmm_client_set_server_port(nullptr, 1), KIT_INVALIDPARAMETER);
    EXPECT_EQ(cmm_client_connect(client), KIT_INVALIDPARAMETER) << "no socket before init";
    EXPECT_EQ(cmm_client_disconnect(client), KIT_SUCCESS);
    EXPECT_EQ(vapi_env_delete(env), KIT_INVALIDSTATE) << "the client's component is still registered";
    cmm_client_delete(client);
    EXPECT_EQ(vapi_env_delete(env), KIT_SUCCESS);
}
