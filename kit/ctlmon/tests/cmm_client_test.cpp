// What the manager client needs from its environment.
#include "ctlmon/cmm_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "kit/vapi_env.h"

// Follows one client through its life without a network: refused environments, the state before
// init, and the order in which client and environment must go.
TEST(CmmClient, NeedsAnEnvironmentWithAComponentList)
{
    EXPECT_EQ(cmm_client_new(nullptr), nullptr);
    // A zeroed environment is not null but has no component list, so it is refused as well.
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
    // Disconnecting a client that never connected succeeds.
    EXPECT_EQ(cmm_client_disconnect(client), KIT_SUCCESS);
    // The refused delete must leave the environment usable, since the client and the second delete
    // below still need it.
    EXPECT_EQ(vapi_env_delete(env), KIT_INVALIDSTATE) << "the client's component is still registered";
    cmm_client_delete(client);
    EXPECT_EQ(vapi_env_delete(env), KIT_SUCCESS);
}

namespace
{

// Deletes the client from its own event callback when the connection state
// changes.
void deleteOnConnectionChange(cmm_client* client, const cmm_client_event* event)
{
    // Other changes are ignored, so the client lives until the connection state moves.
    if (!(event->changes & CMM_CHANGE_CONNECTION))
        return;
    *static_cast<cmm_client**>(cmm_client_get_context(client)) = nullptr;
    cmm_client_delete(client);
}

} // namespace

TEST(CmmClient, CallbackMayDeleteTheClient)
{
    // A bound socket stands in for the manager, so nothing is refused.
    kit_socket manager = KIT_SOCKET_NONE;
    kit_sockaddr any;
    // Port 0 lets the system pick a free port, which is read back below.
    kit_sockaddr_init_ipv4(&any, htonl(INADDR_LOOPBACK), 0);
    ASSERT_EQ(kit_socket_open_udp(&manager, AF_INET), KIT_SUCCESS);
    ASSERT_EQ(kit_socket_bind(manager, &any), KIT_SUCCESS);
    kit_sockaddr bound;
    ASSERT_EQ(kit_socket_get_local_address(manager, &bound), KIT_SUCCESS);

    struct Case
    {
        const char* what;
        bool disconnect; // else the change comes with CONNECT going out
    };
    const Case cases[] = {{"on connecting", false}, {"on disconnecting", true}};
    for (const Case& c : cases)
    {
        vapi_env* env = nullptr;
        ASSERT_EQ(vapi_env_new(&env), KIT_SUCCESS);
        cmm_client* client = cmm_client_new(vapi_env_get_kit_env(env));
        ASSERT_NE(client, nullptr);
        cmm_client_set_server_port(client, kit_sockaddr_get_port(&bound));
        ASSERT_EQ(cmm_client_init(client, "TarrowAudio"), KIT_SUCCESS);
        // The context is the address of the local pointer; the callback nulls it, which shows the
        // test that the delete happened.
        cmm_client_set_context(client, &client);
        // Connecting before the callback is installed keeps this first change from deleting the
        // client too early.
        if (c.disconnect)
        {
            ASSERT_EQ(cmm_client_connect(client), KIT_SUCCESS);
        }
        cmm_client_set_event_callback(client, deleteOnConnectionChange);
        // The client is deleted during this call, which must still return SUCCESS.
        EXPECT_EQ(c.disconnect ? cmm_client_disconnect(client) : cmm_client_connect(client), KIT_SUCCESS) << c.what;
        EXPECT_EQ(client, nullptr) << c.what;
        // Would give INVALIDSTATE if the component were still registered, as the test above shows.
        EXPECT_EQ(vapi_env_delete(env), KIT_SUCCESS) << c.what << ": the client let go of its component";
    }
    kit_socket_close(&manager);
}
