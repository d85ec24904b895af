// The multicast DNS responder for simulated devices. It owns one descriptor
// that turns readable when there is work (a query arrived, an announcement is
// due); sim_mdns_responder_process does that work without blocking, so any
// poll-based loop can drive it. Results are 0 or a negative errno value.
#pragma once

#include "sim/mdns/Device.h"

#include <cstdint>

struct sim_mdns_responder;

struct sim_mdns_responder_config
{
    uint32_t interface_index; // 0: every multicast-capable interface
    uint32_t ttl_shared;      // 0: SIM_MDNS_TTL_SHARED
    uint32_t ttl_unique;      // 0: SIM_MDNS_TTL_UNIQUE
};

void sim_mdns_responder_config_init (sim_mdns_responder_config* config);

// Opens the socket on port 5353 and joins 224.0.0.251.
int sim_mdns_responder_new (const sim_mdns_responder_config* config, sim_mdns_responder** out);
// Sends goodbyes for every device, then frees.
void sim_mdns_responder_delete (sim_mdns_responder* responder);

// Starts answering for the device and announces it at once and again one
// second later (RFC 6762 8.3). -EEXIST for a name already served.
int sim_mdns_responder_add_device (sim_mdns_responder* responder, const sim_mdns_device* device);
// Sends the device's goodbyes and stops answering for it. -ENOENT when unknown.
int sim_mdns_responder_remove_device (sim_mdns_responder* responder, const char* name);
size_t sim_mdns_responder_device_count (const sim_mdns_responder* responder);

int sim_mdns_responder_fd (const sim_mdns_responder* responder);
int sim_mdns_responder_process (sim_mdns_responder* responder);
