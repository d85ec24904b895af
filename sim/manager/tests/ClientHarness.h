// The real CtlMon manager client in a real kit environment, driven the way
// the engine drives it (prepare, wait, process), recording what it reports.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ctlmon/cmm_client.h"
#include "kit/vapi_env.h"
#include "sim/manager/Records.h"
#include "support/KitLoop.h"

namespace sim::manager::test
{

struct Reported
{
    uint32_t changes;
    kit_error error;
};

class ClientHarness
{
public:
    ClientHarness()
    {
        EXPECT_EQ (vapi_env_new (&env), KIT_SUCCESS);
        client = cmm_client_new (vapi_env_get_kit_env (env));
        EXPECT_NE (client, nullptr);
        cmm_client_set_context (client, this);
        cmm_client_set_event_callback (client, &ClientHarness::onEvent);
        loop = std::make_unique<brolix::test::KitLoop> (vapi_env_get_loop_driver (env));
    }

    ~ClientHarness()
    {
        cmm_client_disconnect (client);
        cmm_client_close (client);
        cmm_client_delete (client);
        EXPECT_EQ (vapi_env_delete (env), KIT_SUCCESS);
    }

    kit_error init (uint16_t port)
    {
        cmm_client_set_server_port (client, port);
        return cmm_client_init (client, "TarrowAudio");
    }

    // One cycle of the engine's loop, waiting at most the given time.
    void cycle (std::chrono::milliseconds wait = std::chrono::milliseconds (200))
    {
        ASSERT_EQ (loop->pass (wait), KIT_SUCCESS);
    }

    // Runs cycles until the condition holds or the bound passes.
    bool runUntil (const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds (5))
    {
        return loop->runUntil (condition, bound, std::chrono::milliseconds (200));
    }

    bool connected() const { return cmm_client_get_connection_state (client) == CMM_STATE_CONNECTED; }
    bool haveOptionsAndState() const { return cmm_client_get_options (client) && cmm_client_get_state (client); }

    // A SET_CONFIG of these option entries (by MAC), padded with "none" up to two.
    kit_error setInterfaces (const std::vector<Mac>& macs)
    {
        cmm_interface_list* list = cmm_client_get_config_interfaces (client);
        cmm_interface_list_clear (list);
        for (const auto& mac : macs)
        {
            const kit_error e = cmm_interface_list_add_by_mac (list, cmm_client_get_options (client), mac.data());
            if (e != KIT_SUCCESS)
                return e;
        }
        while (list->count < 2)
            cmm_interface_list_add_empty (list);
        cmm_system_config config {};
        config.flags = CMM_CONFIG_INTERFACES;
        config.interfaces = *list;
        return cmm_client_set_system_config (client, &config);
    }

    static std::u16string nameOf (const cmm_interface* i) { return i ? std::u16string (i->name) : u"(none)"; }

    vapi_env* env = nullptr;
    cmm_client* client = nullptr;
    std::vector<Reported> reported;
    // Runs inside the client's callback, after the report was recorded.
    std::function<void (const cmm_client_event&)> alsoOnEvent;

private:
    static void onEvent (cmm_client* c, const cmm_client_event* event)
    {
        auto* self = static_cast<ClientHarness*> (cmm_client_get_context (c));
        self->reported.push_back ({ event->changes, event->error });
        if (self->alsoOnEvent)
            self->alsoOnEvent (*event);
    }

    std::unique_ptr<brolix::test::KitLoop> loop;
};

} // namespace sim::manager::test
